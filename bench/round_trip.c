/*
 * round_trip: what one exchange between two processes costs, the least a command line
 * handed to a serving interpreter and its status sent back can cost.
 *
 *   round_trip N
 *
 * forks a child and sends it one byte N times over a sequenced-packet socket pair, each
 * time waiting for the byte it sends back, and prints seconds (all N) and per_trip_us.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  long trips = argc == 2 ? strtol(argv[1], NULL, 10) : 0;
  int ends[2];
  if (trips < 1 || socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) return 2;
  pid_t pid = fork();
  if (pid < 0) return 1;
  char byte = 0;
  if (pid == 0) {
    close(ends[0]);
    while (recv(ends[1], &byte, 1, 0) == 1 && send(ends[1], &byte, 1, 0) == 1) {
    }
    _exit(0);
  }
  close(ends[1]);
  double start = now();
  for (long i = 0; i < trips; ++i)
    if (send(ends[0], &byte, 1, 0) != 1 || recv(ends[0], &byte, 1, 0) != 1) return 1;
  double seconds = now() - start;
  close(ends[0]);
  waitpid(pid, NULL, 0);
  printf("seconds=%.6f status=0 per_trip_us=%.2f maxrss_kib=0\n", seconds, seconds * 1e6 / (double)trips);
  return 0;
}
