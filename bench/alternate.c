/* alternate RUNS INPUT OUTPUT PROGRAM...
   Starts each program in turn, RUNS times each after a few warm-up rounds,
   with standard input from INPUT and standard output to OUTPUT (truncated
   for every run), and prints one line per program: the wall time of every
   run, from just before the start to the end of the wait, in microseconds.
   Taking turns spreads any change in the machine's load over all programs
   alike; starting them directly keeps a shell's start-up out of the
   figures. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

enum { WarmUpRounds = 20 };

static double Now(void) {
    struct timespec Time;
    clock_gettime(CLOCK_MONOTONIC, &Time);
    return (double)Time.tv_sec * 1e6 + (double)Time.tv_nsec / 1e3;
}

/* The wall time of one run in microseconds, or a negative value when the
   program could not be started or did not exit with status 0. */
static double TimeOneRun(const char *Program, const char *Input, const char *Output) {
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, Input, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char *Arguments[] = {(char *)Program, NULL};
    pid_t Child;
    const double Start = Now();
    const int Failed = posix_spawn(&Child, Program, &Actions, NULL, Arguments, environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Failed) {
        return -1;
    }
    int Status;
    if (waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        return -1;
    }
    return Now() - Start;
}

int main(int ArgumentCount, char **Arguments) {
    if (ArgumentCount < 5) {
        fprintf(stderr, "usage: alternate RUNS INPUT OUTPUT PROGRAM...\n");
        return 2;
    }
    const int Runs = atoi(Arguments[1]);
    const int Programs = ArgumentCount - 4;
    double *Times = calloc((size_t)Runs * (size_t)Programs, sizeof *Times);
    if (Runs <= 0 || Times == NULL) {
        return 2;
    }
    for (int Round = 0; Round < WarmUpRounds + Runs; ++Round) {
        for (int Program = 0; Program < Programs; ++Program) {
            const double Time = TimeOneRun(Arguments[4 + Program], Arguments[2], Arguments[3]);
            if (Time < 0) {
                fprintf(stderr, "%s did not run to a complete end\n", Arguments[4 + Program]);
                return 1;
            }
            if (Round >= WarmUpRounds) {
                Times[Program * Runs + Round - WarmUpRounds] = Time;
            }
        }
    }
    for (int Program = 0; Program < Programs; ++Program) {
        printf("%s", Arguments[4 + Program]);
        for (int Run = 0; Run < Runs; ++Run) {
            printf(" %.1f", Times[Program * Runs + Run]);
        }
        printf("\n");
    }
    return 0;
}
