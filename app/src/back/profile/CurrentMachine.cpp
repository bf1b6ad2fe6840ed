/*
 * Finds the current printer's id through the installed source, or the remembered setting without
 * one, and reads the other values from its catalogue record. The id is asked for anew on each
 * call.
 */
#include "CurrentMachine.h"

#include "ConfigMgr.h"
#include "DataMgr.h"

#include <stdexcept>

namespace {

CurrentMachine::Source& source()
{
    static CurrentMachine::Source s;
    return s;
}

const DatMachine* record()
{
    // A lookup that throws becomes null, which the callers turn into their defaults.
    try {
        return &DataMgr::machine(CurrentMachine::id());
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

void CurrentMachine::setSource(Source s) { source() = std::move(s); }

DMachineId CurrentMachine::id() { return source() ? source()() : ConfigMgr::instance()->history.machineId; }

int CurrentMachine::productId()
{
    const DatMachine* m = record();
    return m ? m->pid : 0;
}

QString CurrentMachine::name()
{
    const DatMachine* m = record();
    return m ? m->name : QString();
}
