#include "support/MachinedParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

using bvmesh::Vector3;

namespace support_test {

namespace {

struct Box {
  float x0, x1, y0, y1, z0, z1;
};

// Sorted distinct coordinates (closer than 1 µm counts as one).
std::vector<float> lines(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  std::vector<float> out;
  for (float x : v)
    if (out.empty() || x - out.back() > 1e-3f)
      out.push_back(x);
  return out;
}

} // namespace

std::shared_ptr<bvmesh::Mesh> makeMachinedPart(float length, bool upsideDown,
                                               float lift, float fineness) {
  const float fine = std::max(1.0f, fineness);
  const float L = length, W = 0.6f * length, H = 0.4f * length;
  constexpr float kSlot = 2.8f;
  constexpr float kChamfer = 1.0f;
  // What the tools took away from the block.
  const std::vector<Box> cuts = {
      {0.2f * L, 0.2f * L + kSlot, -1, W + 1, 0.15f * H,
       0.15f * H + 6}, // tunnel across
      {-1, L + 1, 0.5f * W, 0.5f * W + kSlot, 0.55f * H,
       0.55f * H + 4}, // tunnel along
      {0.45f * L, 0.75f * L, 0.2f * W, 0.2f * W + kSlot, -1,
       H + 1}, // slot through
      {0.6f * L, 0.6f * L + kSlot, 0.1f * W, 0.9f * W, H - 8,
       H + 1}, // slot from above
      {0.85f * L, L + 1, 0.7f * W, 0.7f * W + kSlot, 0.3f * H,
       0.75f * H}, // slot from the end
      {0.3f * L, 0.42f * L, 0.55f * W, 0.85f * W, -1,
       0.3f * H}, // pocket from below
      {0.08f * L, 0.18f * L, 0.15f * W, 0.45f * W, 0.6f * H,
       H + 1},                                      // pocket from above
      {0.88f * L, L + 1, -1, W + 1, -1, 0.2f * H},  // step under the end
      {-1, 0.06f * L, -1, W + 1, 0.75f * H, H + 1}, // step on top
  };
  std::vector<float> xs{0, L}, ys{0, W}, zs{0, kChamfer, H};
  for (const Box &b : cuts) {
    for (float x : {b.x0, b.x1})
      if (x > 0 && x < L)
        xs.push_back(x);
    for (float y : {b.y0, b.y1})
      if (y > 0 && y < W)
        ys.push_back(y);
    for (float z : {b.z0, b.z1})
      if (z > 0 && z < H)
        zs.push_back(z);
  }
  // Lines a CAD program's triangulation would run through the faces: a
  // few at uneven steps, some close beside a feature (the slivers).
  for (float t = 0.071f; t < 1.0f; t += 0.083f / fine)
    xs.push_back(t * L);
  for (float t = 0.093f; t < 1.0f; t += 0.121f / fine)
    ys.push_back(t * W);
  for (float t = 0.137f; t < 1.0f; t += 0.173f / fine)
    zs.push_back(t * H);
  xs.push_back(0.2f * L + kSlot + 0.3f);
  ys.push_back(0.5f * W - 0.25f);
  zs.push_back(0.55f * H + 4.35f);
  xs = lines(xs);
  ys = lines(ys);
  zs = lines(zs);
  const int nx = static_cast<int>(xs.size()) - 1,
            ny = static_cast<int>(ys.size()) - 1,
            nz = static_cast<int>(zs.size()) - 1;

  const auto solid = [&](int i, int j, int k) {
    if (i < 0 || j < 0 || k < 0 || i >= nx || j >= ny || k >= nz)
      return false;
    const float x = 0.5f * (xs[i] + xs[i + 1]), y = 0.5f * (ys[j] + ys[j + 1]),
                z = 0.5f * (zs[k] + zs[k + 1]);
    for (const Box &b : cuts)
      if (x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1 && z > b.z0 && z < b.z1)
        return false;
    return true;
  };

  auto mesh = std::make_shared<bvmesh::Mesh>("machined part");
  auto &v = mesh->vertices();
  auto &f = mesh->indices();
  std::map<std::tuple<int, int, int>, uint32_t> nodes;
  const auto node = [&](int i, int j, int k) {
    const auto found = nodes.emplace(std::make_tuple(i, j, k),
                                     static_cast<uint32_t>(v.size()));
    if (found.second) {
      Vector3 p(xs[i], ys[j], zs[k]);
      // The chamfer: the bottom's outer rim moved in, so the faces
      // below the first line slope out at 45°.
      if (k == 0) {
        if (i == 0)
          p.x = kChamfer;
        if (i == nx)
          p.x = L - kChamfer;
        if (j == 0)
          p.y = kChamfer;
        if (j == ny)
          p.y = W - kChamfer;
      }
      v.push_back(p);
    }
    return found.first->second;
  };
  // The grid faces between a solid cell and an empty one, looking out of
  // the solid. A run of them along one row of a plane is one rectangle, cut
  // as a CAD program cuts a face: a fan from one corner to every node of
  // the far side and one from the far corner back, so its triangles run
  // the run's whole length and are as thin as its cells are short.
  const int n[3] = {nx, ny, nz};
  const std::vector<float> *at[3] = {&xs, &ys, &zs};
  const int runAxis[3] = {1, 0, 0}, rowAxis[3] = {2, 2, 1};
  for (int a = 0; a < 3; ++a)
    for (int p = 0; p <= n[a]; ++p) {
      // Each plane runs its rows along the axis that gives the fewer runs.
      int ra = runAxis[a], sa = rowAxis[a];
      std::array<int, 3> idx{};
      const auto cellSide = [&](int p, int r, int s) {
        std::array<int, 3> c{};
        c[a] = p;
        c[ra] = r;
        c[sa] = s;
        const bool hi = solid(c[0], c[1], c[2]);
        --c[a];
        const bool lo = solid(c[0], c[1], c[2]);
        return lo == hi ? 0 : lo ? 1 : -1;
      };
      const auto nodeAt = [&](int p, int r, int s) {
        idx[a] = p;
        idx[ra] = r;
        idx[sa] = s;
        return node(idx[0], idx[1], idx[2]);
      };
      const auto grid = [&](int p, int r, int s) {
        std::array<float, 3> q{};
        q[a] = (*at[a])[p];
        q[ra] = (*at[ra])[r];
        q[sa] = (*at[sa])[s];
        return Vector3(q[0], q[1], q[2]);
      };
      const auto runs = [&]() {
        int count = 0;
        for (int s = 0; s < n[sa]; ++s)
          for (int r = 0; r < n[ra]; ++r)
            count += cellSide(p, r, s) != 0 &&
                     (r == 0 || cellSide(p, r - 1, s) != cellSide(p, r, s));
        return count;
      };
      const int asGiven = runs();
      std::swap(ra, sa);
      if (runs() >= asGiven)
        std::swap(ra, sa);
      for (int s = 0; s < n[sa]; ++s)
        for (int r0 = 0; r0 < n[ra];) {
          const int side = cellSide(p, r0, s);
          int r1 = r0;
          while (r1 + 1 < n[ra] && cellSide(p, r1 + 1, s) == side)
            ++r1;
          if (side != 0) {
            std::vector<std::array<std::array<int, 2>, 3>>
                tris; // (run, row) per corner
            for (int t = r0; t <= r1; ++t)
              tris.push_back({{{r0, s}, {t, s + 1}, {t + 1, s + 1}}});
            for (int t = r0; t <= r1; ++t)
              tris.push_back({{{r1 + 1, s + 1}, {t, s}, {t + 1, s}}});
            for (auto &t : tris) {
              const Vector3 e =
                  (grid(p, t[1][0], t[1][1]) - grid(p, t[0][0], t[0][1]))
                      .crossProduct(grid(p, t[2][0], t[2][1]) -
                                    grid(p, t[0][0], t[0][1]));
              const float along = a == 0 ? e.x : a == 1 ? e.y : e.z;
              if ((along > 0) != (side > 0))
                std::swap(t[1], t[2]);
              for (const auto &c : t)
                f.push_back(nodeAt(p, c[0], c[1]));
            }
          }
          r0 = r1 + 1;
        }
    }
  for (Vector3 &p : v) {
    if (upsideDown)
      p = Vector3(p.x, W - p.y, H - p.z);
    p.z += lift;
  }
  mesh->updateBoundingBox();
  return mesh;
}

std::shared_ptr<bvmesh::Mesh> makeCrowdedCone(int faces, bool tipLast,
                                              float lift) {
  const int n = std::max(3, faces / 2);
  constexpr float kSize = 10.0f;
  auto mesh = std::make_shared<bvmesh::Mesh>("crowded cone");
  auto &v = mesh->vertices();
  auto &f = mesh->indices();
  const uint32_t ring = tipLast ? 0u : 1u;
  if (!tipLast)
    v.emplace_back(0.0f, 0.0f, lift);
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / n;
    v.emplace_back(static_cast<float>(kSize * std::cos(a)),
                   static_cast<float>(kSize * std::sin(a)), lift + kSize);
  }
  const uint32_t centre = static_cast<uint32_t>(v.size());
  v.emplace_back(0.0f, 0.0f, lift + kSize);
  const uint32_t tip = tipLast ? static_cast<uint32_t>(v.size()) : 0u;
  if (tipLast)
    v.emplace_back(0.0f, 0.0f, lift);
  for (int i = 0; i < n; ++i) {
    const uint32_t r0 = ring + static_cast<uint32_t>(i),
                   r1 = ring + static_cast<uint32_t>((i + 1) % n);
    f.insert(f.end(), {tip, r1, r0, centre, r0, r1});
  }
  mesh->updateBoundingBox();
  return mesh;
}

std::shared_ptr<bvmesh::Mesh> makeFanCylinder(int faces, float lift) {
  const int n = std::max(3, faces / 4);
  constexpr float kRadius = 10.0f, kHeight = 20.0f;
  auto mesh = std::make_shared<bvmesh::Mesh>("fan-capped cylinder");
  auto &v = mesh->vertices();
  auto &f = mesh->indices();
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / n;
    const float x = static_cast<float>(kRadius * std::cos(a)),
                y = static_cast<float>(kRadius * std::sin(a));
    v.emplace_back(x, y, lift);
    v.emplace_back(x, y, lift + kHeight);
  }
  const uint32_t low = static_cast<uint32_t>(v.size());
  v.emplace_back(0.0f, 0.0f, lift);
  v.emplace_back(0.0f, 0.0f, lift + kHeight);
  const uint32_t high = low + 1;
  for (int i = 0; i < n; ++i) {
    const uint32_t b0 = 2u * static_cast<uint32_t>(i),
                   b1 = 2u * static_cast<uint32_t>((i + 1) % n);
    f.insert(f.end(), {b0, b1, b1 + 1, b0, b1 + 1, b0 + 1, low, b1, b0,
                       high, b0 + 1, b1 + 1});
  }
  mesh->updateBoundingBox();
  return mesh;
}

std::shared_ptr<bvmesh::Mesh> makePages(int faces) {
  constexpr int kPages = 40;
  constexpr float kWidth = 30.0f, kHeight = 40.0f, kThick = 0.1f;
  // Cells per side of a page: a grid of w × h cells of two triangles.
  const int perPage = std::max(2, faces / kPages / 4);
  const int w = std::max(1, static_cast<int>(std::lround(
                                std::sqrt(perPage * kWidth / kHeight))));
  const int h = std::max(1, perPage / w);
  auto mesh = std::make_shared<bvmesh::Mesh>("pages");
  auto &v = mesh->vertices();
  auto &f = mesh->indices();
  const uint32_t side = static_cast<uint32_t>((w + 1) * (h + 1));
  for (int p = 0; p < kPages; ++p) {
    const double a = 3.14159265358979323846 * (0.1 + 0.8 * p / (kPages - 1));
    const float dy = static_cast<float>(std::cos(a)),
                dz = static_cast<float>(std::sin(a));
    // The page's two faces, kThick apart across it, its spine edge on
    // the plate.
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
          const float s = kHeight * j / h, t = k ? kThick : 0.0f;
          v.emplace_back(kWidth * i / w, s * dy - t * dz, s * dz + t * dy);
        }
    const auto at = [&](int k, int i, int j) {
      return base + static_cast<uint32_t>(k) * side +
             static_cast<uint32_t>(j * (w + 1) + i);
    };
    const auto quad = [&](uint32_t a0, uint32_t a1, uint32_t b1, uint32_t b0) {
      f.insert(f.end(), {a0, a1, b1, a0, b1, b0});
    };
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        quad(at(0, i, j), at(0, i, j + 1), at(0, i + 1, j + 1), at(0, i + 1, j));
        quad(at(1, i, j), at(1, i + 1, j), at(1, i + 1, j + 1), at(1, i, j + 1));
      }
    // The four thin edges join the rims of the two faces.
    for (int i = 0; i < w; ++i) {
      quad(at(0, i, 0), at(0, i + 1, 0), at(1, i + 1, 0), at(1, i, 0));
      quad(at(0, i + 1, h), at(0, i, h), at(1, i, h), at(1, i + 1, h));
    }
    for (int j = 0; j < h; ++j) {
      quad(at(0, 0, j + 1), at(0, 0, j), at(1, 0, j), at(1, 0, j + 1));
      quad(at(0, w, j), at(0, w, j + 1), at(1, w, j + 1), at(1, w, j));
    }
  }
  mesh->updateBoundingBox();
  return mesh;
}

std::shared_ptr<bvmesh::Mesh> makeSoup(int faces) {
  auto mesh = std::make_shared<bvmesh::Mesh>("soup");
  auto &v = mesh->vertices();
  auto &f = mesh->indices();
  // A plain linear congruential sequence: the same soup on every system.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  const auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>((state >> 40) & 0xFFFFFF) / 16777216.0f;
  };
  for (int t = 0; t < faces; ++t) {
    const Vector3 at(40.0f * next() - 20.0f, 40.0f * next() - 20.0f,
                     5.0f + 40.0f * next());
    const uint32_t base = static_cast<uint32_t>(v.size());
    for (int k = 0; k < 3; ++k)
      v.push_back(at + Vector3(next() - 0.5f, next() - 0.5f, next() - 0.5f));
    f.insert(f.end(), {base, base + 1, base + 2});
  }
  mesh->updateBoundingBox();
  return mesh;
}

} // namespace support_test
