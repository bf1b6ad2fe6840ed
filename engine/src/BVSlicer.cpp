#include "BVSlicer.h"

#include "BottomHoleInfill.h"
#include "BvmLoader.h"
#include "ExportBase.h"
#include "ExportDqs.h"
#include "ExportDqz.h"
#include "ExportSvg.h"
#include "Infill.h"
#include "MakeHole.h"
#include "OptParser.h"
#include "PreSlice.h"
#include "Raft.h"
#include "SlcData.h"
#include "SlcLoader.h"
#include "Slice.h"
#include "SliceData.h"
#include "SliceSlc.h"
#include "StlLoader.h"
#include "TriMesh.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

// PENDING: the die-hole information writer joins the run as soon as it is
// part of the engine.
#if __has_include("ExportDieInfo.h")
#include "ExportDieInfo.h"
#define BV_HAVE_EXPORT_DIE_INFO 1
#endif

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

namespace bvslicer {

namespace {

// Brackets one stage with its progress lines; stages of weight 0 still print
// them, the desktop program counts on the full sequence.
template <typename Body>
void run_stage(craft_type_t craft, const char* name, Body body)
{
    ProgressMgr::start(craft, name);
    body();
    ProgressMgr::finish(craft, name);
}

[[noreturn]] void not_available(const char* what)
{
    throw std::runtime_error(std::string(what) + " is not available in this build.");
}

// The die-hole information is written to a fresh file beside the target and
// moved onto it only when complete, so a failed run leaves neither a
// half-written target nor the temporary file behind.
class StagedOutput
{
public:
    explicit StagedOutput(const std::shared_ptr<IVirtualFile>& target)
        : m_target(target)
    {
        const auto* disk = dynamic_cast<const DiskFile*>(target.get());
        if (!disk)
            return;
        m_targetPath = disk->path();
        std::random_device seed;
        std::mt19937 gen(seed());
        for (int attempt = 0; attempt < 64 && m_tempPath.empty(); ++attempt)
        {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(gen()));
            const std::string name = m_targetPath + suffix;
            errno = 0;
            // "x": never reuse or follow a file that is already there.
            if (std::FILE* f = std::fopen(name.c_str(), "wbx"))
            {
                std::fclose(f);
                m_tempPath = name;
            }
            else if (errno != EEXIST)
                break;
        }
        if (m_tempPath.empty())
            throw std::runtime_error("fail to open file " + m_targetPath);
    }

    ~StagedOutput()
    {
        if (!m_tempPath.empty())
            std::remove(m_tempPath.c_str());
    }

    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // What the writer opens: the temporary file, or the target itself when it
    // is no file on disk.
    std::shared_ptr<IVirtualFile> file() const
    {
        if (m_tempPath.empty())
            return m_target;
        return std::make_shared<DiskFile>(m_tempPath);
    }

    // Call after the writer has closed the file.
    void commit()
    {
        if (m_tempPath.empty())
            return;
        if (std::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0)
            throw std::runtime_error("fail to write file " + m_targetPath);
        m_tempPath.clear();
    }

private:
    std::shared_ptr<IVirtualFile> m_target;
    std::string m_targetPath;
    std::string m_tempPath;
};

// A job that needs a layer stage the engine does not have yet fails before
// any work instead of printing without it. The weights tell when a stage has
// work.
void check_pending_stages(const slicer_config_t& config)
{
    const struct
    {
        bool needed;
        const char* stage;
    } pending[] = {
        { ProgressMgr::s_timeFactor[craftDieHole] > 0, "the die-hole stage" },
        { ProgressMgr::s_timeFactor[craftSpace] > 0, "the support-spacing stage" },
    };
    for (const auto& p : pending)
        if (p.needed)
            not_available(p.stage);
}

} // namespace

Export::Export(const opt_data_t& opt)
{
    if (opt.svg)
        m_writer.reset(new ExportSvg(opt));
    else if (opt.dqs)
        m_writer.reset(new ExportDqs(opt));
    else
        m_writer.reset(new ExportDqz(opt));
}

Export::~Export() = default;

void Export::doCraft(slice_data_t& data)
{
    m_writer->init_vals(data.config);
    m_writer->do_export(data);
}

void BVSlicer::load_config(const opt_data_t& opt, slice_data_t& data)
{
    ConfigParser config;
    if (opt.encrypt)
        config.load_encrypted(opt.config.get(), data.config);
    else
        config.load(opt.config.get(), data.config);

    if (opt.dqz && data.config.printMode != ref)
        throw std::runtime_error("invalid dqz print mode.");

    if (opt.ref)
    {
        RefParser profile;
        if (opt.encrypt)
            profile.load_encrypted(opt.ref.get(), data.ref);
        else
            profile.load(opt.ref.get(), data.ref);
    }
}

void BVSlicer::load_model_and_slice(const opt_data_t& opt, slice_data_t& data)
{
    std::vector<TriMesh> meshes;
    std::vector<SlcData> slcs;
    std::vector<const opt_model_t*> meshModels;
    std::vector<const opt_model_t*> slcModels;

    run_stage(craftLoad, "load", [&] {
        for (const opt_model_t& model : opt.models)
        {
            switch (model.format)
            {
            case formatBvm:
                meshes.push_back(BvmLoader::load(model.file));
                meshModels.push_back(&model);
                break;
            case formatStl:
                meshes.push_back(StlLoader::load(model.file));
                meshModels.push_back(&model);
                break;
            case formatSlc:
                slcs.push_back(SlcLoader::load(model.file));
                slcModels.push_back(&model);
                break;
            }
        }
    });

    run_stage(craftPreSlice, "preSlice",
              [&] { PreSlice(opt, meshes, slcs, meshModels, slcModels).doCraft(data); });
    run_stage(craftSlice, "slice", [&] { Slice(meshes, meshModels).doCraft(data); });
    run_stage(craftSliceSlc, "sliceSlc", [&] { SliceSlc(slcs, slcModels).doCraft(data); });
}

void BVSlicer::do_slice(const opt_data_t& opt, progress_callback_t callback, void* user)
{
    slice_data_t data;
    data.sliceTime = std::time(nullptr);
    load_config(opt, data);
    ProgressMgr::init(opt, data.config);
    ProgressMgr::set_callback(callback, user);
    check_pending_stages(data.config);

    load_model_and_slice(opt, data);

    // Every layer stage runs in every job and decides from the configuration
    // and the models whether it has work. The raft comes after the make-hole
    // subtraction.
    // PENDING: the six layer stages below are not in the engine yet. Each runs
    // as an empty step (its progress lines still appear) and its call is ready
    // to be enabled once the stage exists; until then check_pending_stages
    // refuses the jobs that need it.
    run_stage(craftDieHole, "dieHole", [&] { /* DieHole(opt).doCraft(data); */ });
    run_stage(craftSpace, "space", [&] { /* Space().doCraft(data); */ });
    run_stage(craftInfill, "infill", [&] { Infill().doCraft(data); });
    run_stage(craftBottomHoleInfill, "bottomHoleInfill", [&] { BottomHoleInfill().doCraft(data); });
    run_stage(craftMakeHole, "makeHole", [&] { MakeHole(opt).doCraft(data); });
    run_stage(craftRaft, "raft", [&] { Raft(opt).doCraft(data); });

    run_stage(craftExport, "export", [&] { Export(opt).doCraft(data); });
}

void BVSlicer::export_die_info(const opt_data_t& opt, progress_callback_t callback, void* user)
{
    slice_data_t data;
    load_config(opt, data);
    ProgressMgr::init_export_die_info(opt, data.config);
    ProgressMgr::set_callback(callback, user);
#if !defined(BV_HAVE_EXPORT_DIE_INFO)
    not_available("the die-hole information writer");
#endif

    load_model_and_slice(opt, data);

    run_stage(craftExportDieInfo, "exportDieInfo", [&] {
#if defined(BV_HAVE_EXPORT_DIE_INFO)
        StagedOutput output(opt.dieInfo);
        opt_data_t staged = opt;
        staged.dieInfo = output.file();
        {
            // The writer closes its output when it goes.
            ExportDieInfo writer(staged);
            writer.doCraft(data);
        }
        output.commit();
#endif
    });
}

} // namespace bvslicer
