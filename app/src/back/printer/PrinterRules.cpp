/*
 * Stateless lookups from reported words, counts and model names to numbers.
 */
#include "PrinterRules.h"

#include "DataMgr.h"

int machineState(const std::string& status, const std::string& move)
{
    if (status == "READY")
        return move == "READY" ? 0 : move == "HOMING" ? 3 : 1;
    if (status == "ERROR")
        return 2;
    if (status == "BUILDING_FROM_SD") {
        if (move == "WAIT_ON_TOOL" || move == "WAIT_ON_PLATFORM")
            return 5;
        return move == "PAUSED" ? 4 : 6;
    }
    if (status == "BUILDING_ONBOARD" && move == "HOMING")
        return 3;
    // A status not known here counts as 0, the same as a ready printer that is not moving.
    return status == "BUSYING" ? 1 : 0;
}

int progressPercent(int done, int total)
{
    if (total <= 0)
        return 0;
    // Multiplying as float avoids integer overflow; the fraction is cut off, so 2 of 3 gives 66.
    return int(float(done) * 100.0f / float(total));
}

int machineIdOfType(const QList<DatMachine>& catalogue, const std::string& machineType)
{
    int id = -1;
    const QByteArray type = QByteArray::fromStdString(machineType);
    for (const DatMachine& m : catalogue)
        if (m.fullName == type)
            id = m.id;
    return id;
}
