/*
 * Decides whether a job's due run waits for mains power or an unmetered network, and gives the
 * words for that hold in the log and in the question put to the user.
 */
#include "run/backup_conditions.h"

RunHold RunHoldFor(const Job& job, const MachineConditions& conditions)
{
    // A manual run, or a run the user chose to start anyway, skips both conditions.
    if (job.manualRun != Job::ManualRun::None || job.backUpAnyway)
        return RunHold::None;
    if (job.OnlyOnMainsPower && conditions.onBattery)
        return RunHold::OnBattery;
    if (job.AvoidMeteredNetworks && conditions.meteredNetwork)
        return RunHold::MeteredNetwork;
    return RunHold::None;
}

std::string RunHoldText(RunHold hold)
{
    switch (hold) {
    case RunHold::OnBattery:
        return "on battery power";
    case RunHold::MeteredNetwork:
        return "metered network";
    case RunHold::None:
        // None, and any value outside the enum, give the empty text.
        break;
    }
    return {};
}

std::string PostponedMessage(const Job& job, RunHold hold)
{
    return "Backup of " + job.Repository + " postponed: " + RunHoldText(hold);
}

std::string HoldQuestion(RunHold hold)
{
    switch (hold) {
    case RunHold::OnBattery:
        return "The computer is on battery power, and this job backs up only on mains power.\n\n"
               "Back up now anyway, or wait for mains power?";
    case RunHold::MeteredNetwork:
        return "The network connection is metered, and this job does not back up on metered networks.\n\n"
               "Back up now anyway, or wait for another network?";
    case RunHold::None:
        break;
    }
    return {};
}
