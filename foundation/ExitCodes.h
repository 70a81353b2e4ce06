#pragma once

// The program's exit codes: how it ended, for the supervisor that started it.
enum TExitCode {
    ecClosed = 0,         // the service started and was closed (or closed before its start-up)
    ecStartupStopped = 1, // the start-up stopped at a failure
    ecSettingsRefused = 2,
    ecSecondInstance = 3, // another instance serves the same common database
    ecHalted = 4,         // halted in unattended mode
};
