/*
 * Drives a job from its options to its output as a chain of stages, each reading and changing the
 * one slice_data_t that the run owns. The configuration is loaded first, because the progress
 * setup and the stages read it. Both kinds of run then share the same loading and slicing path and
 * part only after it: one goes on through the layer stages to a print file, the other straight to
 * the die information. Nothing is caught here, so an exception in one stage skips all later ones.
 */
#include "BVSlicer.h"

#include "BottomHoleInfill.h"
#include "BvmLoader.h"
#include "DieHole.h"
#include "ExportBase.h"
#include "ExportDieInfo.h"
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
#include "Space.h"
#include "StlLoader.h"
#include "TriMesh.h"
#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace bvslicer {

namespace {

// Brackets one stage with its progress lines; stages of weight 0 still print
// them, the desktop program counts on the full sequence.
template <typename Body>
void run_stage(craft_type_t craft, const char* name, Body body)
{
    // When the body throws, finish is not reached, so a failed stage shows a start without its
    // finish.
    ProgressMgr::start(craft, name);
    body();
    ProgressMgr::finish(craft, name);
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

// Defined here because the header only forward-declares ExportBase, and unique_ptr needs the
// complete type to delete the writer.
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

    // Tests the option itself, not the writer chosen later: a job naming both svg and dqz also
    // fails here unless its print mode is ref. The failure comes before any model is read.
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
    // meshes[i] belongs to meshModels[i] and slcs[i] to slcModels[i], so both lists of a pair must
    // grow together. An STL, an SLC and a BVM model in this order give two meshes, from models 0
    // and 2, and one slc, from model 1. The pointers refer into opt.models, which must stay
    // unchanged until the stages are done.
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

    load_model_and_slice(opt, data);

    // Every layer stage runs in every job and decides from the configuration
    // and the models whether it has work. The raft comes after the make-hole
    // subtraction.
    run_stage(craftDieHole, "dieHole", [&] { DieHole(opt).doCraft(data); });
    run_stage(craftSpace, "space", [&] { Space().doCraft(data); });
    run_stage(craftInfill, "infill", [&] { Infill().doCraft(data); });
    run_stage(craftBottomHoleInfill, "bottomHoleInfill", [&] { BottomHoleInfill().doCraft(data); });
    // Counted before the cutters run, because afterwards an empty result no longer tells its
    // cause: 120 layers here and 0 below blames the cutters, 0 here blames the models' position or
    // height.
    const size_t layersBeforeHoles = ExportBase::get_valid_layer_cnt(data);
    run_stage(craftMakeHole, "makeHole", [&] { MakeHole(opt).doCraft(data); });
    run_stage(craftRaft, "raft", [&] { Raft(opt).doCraft(data); });

    // A job without a model layer would be written as a package of nothing,
    // which a printer runs as a finished print; it fails before any output
    // is opened.
    if (ExportBase::get_valid_layer_cnt(data) == 0)
    {
        const bool printed = std::any_of(opt.models.begin(), opt.models.end(), [](const opt_model_t& model) {
            return model.type == typeGeneral || model.type == typeDentalDie;
        });
        // Asked first, since a job of supports alone may also have had no layers before the holes
        // and would otherwise be reported as lying below the platform.
        if (!printed)
            throw std::runtime_error(kNoModelToPrint);
        throw std::runtime_error(layersBeforeHoles > 0 ? kHolesRemoveEveryLayer : kNoLayerToPrint);
    }

    // The Export is built inside the stage body, after the check above, because its constructor
    // already opens the output.
    run_stage(craftExport, "export", [&] { Export(opt).doCraft(data); });
}

void BVSlicer::export_die_info(const opt_data_t& opt, progress_callback_t callback, void* user)
{
    slice_data_t data;
    load_config(opt, data);
    ProgressMgr::init_export_die_info(opt, data.config);
    ProgressMgr::set_callback(callback, user);

    load_model_and_slice(opt, data);

    run_stage(craftExportDieInfo, "exportDieInfo", [&] { ExportDieInfo(opt).doCraft(data); });
}

} // namespace bvslicer
