/*
 * Starts the platform, runs the exercise, then ends the process through EndRun.
 */
#include "app/main_sequence.h"
#include "platform/platform.h"

int main() {
    Platform::StartUp();
    RunMainSequence();
    EndRun();
}
