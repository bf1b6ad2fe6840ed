#pragma once

// Pillar routing: turns contact points into pillar paths. Each contact gets
// a tip along its direction, walks down layer by layer until it meets the
// model (a bottom tip on the model) or the base zone (a base on the
// platform); pillars that would run inside the model are dropped. Y-merging
// and cross-bracing run in between when the parameters ask for them.

#include <clipper.hpp>

#include <atomic>
#include <memory>
#include <vector>

#include "support/MeshSurface.h"
#include "support/PathNode.h"
#include "support/SupportData.h"

namespace support {

class ModelSliceData;

class PillarSupport {
public:
    explicit PillarSupport(ModelSliceData* sliceData);
    ~PillarSupport() {}

    // Output order: cross-braces, pillars, Y-merge braces. Always 0.
    int generatePaths(std::vector<std::shared_ptr<PathNode>>& out, const std::vector<SupportPath>& paths,
                      const SupportParam& param, ProgressCallback callback, void* user, int start, int end);

    void makeSupportTop(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end);
    void makeSupportPath(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end);
    void makeSupportBase(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end);
    void removeAttachedSupport(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end);

    // A model point next to the axis at the layer (16 directions).
    bool getPointInPolygon(const ClipperLib::IntPoint& point, int layer, const SupportParam& param,
                           ClipperLib::IntPoint& found);
    static ClipperLib::IntPoint getInterpolationPoint(const std::vector<SupportPoint>& points, int layer);
    // True when the path's polyline stays outside the model.
    bool checkPath(const SupportPath& path);

    // Contacts routing gave up on in the last generatePaths: no way down
    // from them stays out of the model (or, with exterior supports only,
    // reaches the platform).
    int droppedContacts() const { return m_droppedContacts; }
    // Those contacts as routing was handed them (position and normal).
    const std::vector<SupportPath>& leftContacts() const { return m_leftContacts; }
    // Tips turned straight down because their slanted course met the model.
    int reroutedTips() const { return m_reroutedTips; }
    // Contacts moved to a point close by that can be held.
    int movedContacts() const { return m_movedContacts; }

    // The models' own faces, when every model is a mesh: feet are set on
    // them and a way down they leave free goes to the platform, whatever a
    // section closed across an opening claims. Not owned; may be null.
    void setSurface(const MeshSurface* surface) { m_surface = surface; }

    int32_t m_tipLayers = 1;
    int32_t m_baseTopLayer = 0;
    int32_t m_bottomLayer = 0;
    ModelSliceData* m_sliceData;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;

    // Whether the point at height z on the vertical line whose faces are
    // `hits` (highest first, as MeshSurface::verticalHits gives them) lies
    // within some shell of the model by the faces' sides: below it, a face
    // looking down counts one way and one looking up the other. A shell
    // nested in another (a scan's teeth in its head) counts as it nests. On
    // an open scan the answer holds where the line passes no opening.
    static bool withinShells(const std::vector<MeshSurface::Hit>& hits, double z);

private:
    bool insideModel(const ClipperLib::IntPoint& p, int layer) const;
    bool insideClearance(const ClipperLib::IntPoint& p, int layer) const;
    void land(SupportPath& path, int layer, const ClipperLib::IntPoint& at) const;
    // The first layer below `top` at which the straight segment from `top`
    // down to `bottom` lies inside the model, or -1.
    int firstLayerInside(const SupportPoint& top, const SupportPoint& bottom) const;

    enum class Landing { Landed, Platform, Dropped };
    // Lands the path on the model at the layer, on a real face: the foot
    // moves onto the nearest face close by; with none close by (a section
    // closed across an opening) it stands on the first face below the
    // axis that looks up, goes to the platform when nothing lies below, or
    // is dropped.
    Landing landOnFace(SupportPath& path, int layer, const ClipperLib::IntPoint& at, float layerHeight);
    // Whether no face of the model lies within a post's clearance of the
    // column below the path's tip, from a millimetre under the contact down
    // to the platform.
    bool wayDownFree(const SupportPath& path, const SupportParam& param) const;
    // Whether the post of a routed path standing on the platform keeps its
    // radius from every face below the first millimetre under its contact
    // (the tip's), down to the platform. The sections routing walks
    // are a simplified picture of the model: a thin wall or fin they lose
    // is still one the faces hold.
    bool postClearOfFaces(const SupportPath& path, const SupportParam& param) const;
    // Moves the contacts of the routed paths whose post runs into the
    // faces to a point close by with a clear way down, or drops them (left
    // without a support). Reports progress from start to end.
    void dropPostsThroughFaces(std::vector<SupportPath>& paths, const SupportParam& param, int start, int end);
    // Puts a contact that lies off the faces (beyond its layer's rounding)
    // on the nearest face close by.
    void snapToFace(SupportPath& path, const SupportParam& param) const;
    // Turns a slanted tip straight down when that sets the post where
    // nothing of the model is near its way down and the slanted one is not.
    void straightenTip(SupportPath& path, const SupportParam& param);
    void drop(SupportPath& path);
    // Walks the pillar down from its tip until it stands on the model,
    // reaches the base zone, or is dropped.
    void routeDown(SupportPath& path, const SupportParam& param);
    // The contact tip (and, with the model close below, the short support
    // standing on it); false, with the path unchanged, when neither fits.
    bool makeTip(SupportPath& path, const SupportParam& param);
    // Moves the contact to the nearest point of a face seen from below
    // with room under it, within one spacing; false when there is none.
    // The room is for a short support standing on the model below, or,
    // toPlatform, a free way down to the platform (nothing below, nothing
    // within a post's clearance of the column).
    bool moveContact(SupportPath& path, const SupportParam& param, bool toPlatform) const;
    // Whether the room just under the contact of `path` is the model's
    // material by its faces: the contact's face lies inside another part
    // of the model and nothing can stand under it there.
    bool buriedContact(const SupportPath& path, const SupportParam& param) const;
    // moveContact on the paths named, on several threads; per path named,
    // whether it moved. Reports the second half of the range.
    std::vector<char> moveContacts(std::vector<SupportPath>& paths, const std::vector<size_t>& which,
                                   const SupportParam& param, bool toPlatform, int start, int end) const;

    const MeshSurface* m_surface = nullptr;
    // Counted from the threads that make the tips and walk the pillars down.
    std::atomic<int> m_droppedContacts{0};
    std::vector<SupportPath> m_leftContacts;
    std::atomic<int> m_reroutedTips{0};
    int m_movedContacts = 0;
};

} // namespace support
