#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "DqpFormat.h"
#include "graph/Project.h"
#include "graph/ProjectManager.h"

namespace graph {

// Reader of the legacy dqp projects of an earlier resin program. The project
// manager makes one for each open of a file with the legacy magic; it reads
// the records and turns them into the same models an svp file gives. Format
// errors throw std::runtime_error for the project manager to report.
class ProjectManagerImplDqp {
public:
    // stream stands at byte 64; magic points at the first 64 bytes. Returns the
    // project manager's result code: 0 read, 1 nothing to read, 5 unknown
    // version.
    int32_t parserProject_dqp(std::istream& stream, const ProjectPtr& project, const char* magic,
                              uint64_t fileSize, ProjectManager::Progress callback, void* user);
    void getVersionNum(const std::string& magic);
    int32_t fileVersion() const { return m_fileVersion; }

    // Scene models for read records, appended to models in file order.
    static void buildModels(const dqp::Plate& plate, std::vector<std::shared_ptr<Model>>& models);

private:
    int32_t m_fileVersion = 0;
    // Name given to a mesh whose record carries none.
    std::string m_defaultName;
};

}  // namespace graph
