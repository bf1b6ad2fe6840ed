#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/SupportTypes.h"
#include "graph/Types.h"

namespace graph {

struct GcodeId;

// One model under a collision check; isCollide is the result.
struct CollisionInfo {
    std::shared_ptr<Model> model;
    bvmesh::AABB aabb;
    bvmesh::Matrix4 matrix = bvmesh::Matrix4::identity;
    bool isCollide = false;
};

// One hit of a ray on a mesh, in the mesh's frame.
struct PickResult {
    float distance = 0.0f;
    int faceIndex = 0;
    bvmesh::Vector3 point;
    bvmesh::Vector3 normal;
};

inline bool pickResultComp(const PickResult& a, const PickResult& b) { return a.distance < b.distance; }

// Stateless helpers shared by the whole scene library. Matrices handed to GLU
// are 16 doubles in column-major order; viewports are (x, y, width, height).
class PublicFunc {
public:
    PublicFunc() = delete;

    // Text and files.
    static char* leftTrim(char* text);
    static char* rightTrim(char* text);
    static char* trim(char* text);
    static std::string toUpper(const std::string& text);
    static std::string toLower(const std::string& text);
    static std::string getFileExt(const std::string& path);
    static std::string getFilePath(const std::string& path);
    static std::string getFileName(const std::string& path);
    // "part(3)" -> ("part", 3); never throws: a bracket that does not hold a
    // number gives the whole name and 0.
    static void splitFileName(const std::string& name, std::string& base, int& number);
    static std::string getTimeString();
    static std::wstring utf8ToWStr(const std::string& text);
    static bool openFileStream(std::fstream& stream, const std::string& path, bool binary, bool write);
    static void printLog(const char* file, int line, const char* format, ...);

    // Model kinds.
    static bool isMeshModel(const std::shared_ptr<Model>& model);
    static bool isSlcModel(const std::shared_ptr<Model>& model);
    static std::shared_ptr<MeshModel> modelToMeshModel(const std::shared_ptr<Model>& model);
    static std::shared_ptr<SlcModel> modelToSlcModel(const std::shared_ptr<Model>& model);
    static std::vector<std::shared_ptr<MeshModel>> modelToMeshModel(const std::vector<std::shared_ptr<Model>>& models);
    static SvgModel* getSvgFromGcodeId(const GcodeId& id);
    static SvgModel* getGcodeFromGcodeId(const GcodeId& id);

    // Matrices, rays, planes and projections.
    static void toGLMatrix(const bvmesh::Matrix4& matrix, double* out);
    static bvmesh::Matrix3 getNormalMatrix(const bvmesh::Matrix4& matrix);
    static bvmesh::Vector3 transformPoint(const bvmesh::Matrix4& matrix, const bvmesh::Vector3& point);
    static bvmesh::AABB transformBox(const bvmesh::Matrix4& matrix, const bvmesh::AABB& box);
    static bvmesh::AABB calcAABB(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& matrix);
    static bvmesh::Ray transformRay(const bvmesh::Ray& ray, const bvmesh::Matrix4& matrix);
    static bvmesh::Plane transformPlane(const bvmesh::Plane& plane, const bvmesh::Matrix4& matrix);
    static bvmesh::Ray getRay(const bvmesh::Vector2& point, const int* viewport, const double* projection,
                              const double* modelView);
    static bvmesh::Ray getRay(const bvmesh::Vector2& point, const bvmesh::Matrix4& modelView, const int* viewport,
                              const double* projection);
    static bvmesh::Vector3 sceneToViewport(const bvmesh::Vector3& point, const bvmesh::Matrix4& modelView,
                                           const double* projection, const int* viewport);
    static void calcProjectionAABB(const bvmesh::Vector3& point, const double* modelView, const double* projection,
                                   const int* viewport, bvmesh::Vector3& min, bvmesh::Vector3& max);
    static void projectRect(const bvmesh::AABB& box, const bvmesh::Matrix4& modelView, const double* projection,
                            const int* viewport, bvmesh::Vector2& min, bvmesh::Vector2& max);
    static bvmesh::Rect calcProjectRect(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& modelView,
                                        const double* projection, const int* viewport);
    static bvmesh::Rect calcProjectRect(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& modelView,
                                        const double* projection, const int* viewport);
    static bvmesh::AABB getModelAABB(const std::vector<std::shared_ptr<Model>>& models, bool withAttachments);
    static bvmesh::Rect getModelProjectRect(const std::vector<std::shared_ptr<Model>>& models,
                                            const bvmesh::Matrix4& view, const double* projection,
                                            const int* viewport);

    // Polygons, triangles and volumes.
    static void sortVertexByZ(bvmesh::Vector3& a, bvmesh::Vector3& b, bvmesh::Vector3& c);
    static bool isPointInPolygon(const bvmesh::Vector2& point, const std::vector<bvmesh::Vector2>& polygon);
    static bool isPolygonClockwise(const std::vector<bvmesh::Vector2>& polygon);
    static float calPolygonArea(const std::vector<bvmesh::Vector2>& polygon);
    static float calcTetraVolume(const bvmesh::Vector3& a, const bvmesh::Vector3& b, const bvmesh::Vector3& c,
                                 const bvmesh::Vector3& d);
    static float calcTipLength(const support::SupportStructureParam& param);

    // Mesh picking and building.
    static bool pointPick(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Ray& ray,
                          std::vector<PickResult>& results);
    static bool rectanglePick(const std::shared_ptr<bvmesh::Mesh>& mesh, const bvmesh::Matrix4& modelView,
                              const double* projection, const int* viewport, const bvmesh::Vector2& corner1,
                              const bvmesh::Vector2& corner2);
    // A new model of the model's mesh joined with `mesh`, which is given in
    // scene coordinates and keeps facing the same way there (also under a
    // mirroring placement).
    static std::shared_ptr<MeshModel> addMeshIntoMeshModel(const std::shared_ptr<Model>& model,
                                                           const std::shared_ptr<bvmesh::Mesh>& mesh);

    // Merging, levelling and collisions.
    static std::shared_ptr<bvmesh::Mesh> mergeMeshInfo(const MeshList& meshes);
    // Stores the levelling plane in the mesh; true when the mesh is not
    // closed and consistently oriented.
    static bool calcMeshLevelPlane(bvmesh::Mesh& mesh);
    static void calcMeshModelLevelPlane(const MeshModel& model, bvmesh::Plane& out);
    static void collisionCheck(std::vector<CollisionInfo>& infos);
};

}  // namespace graph
