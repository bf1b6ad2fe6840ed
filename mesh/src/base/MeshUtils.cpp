/*
 * Small helpers for reading and writing mesh files and for moving geometry between coordinate
 * spaces. Text goes through trimming, splitting and number parsing; the char buffer versions edit
 * in place, while the splitting, case and path helpers return new strings. The stream openers and
 * parseDouble both pin the classic locale, so a file reads the same on any desktop setting. The
 * only state kept between calls is that one locale object. The geometry functions work on copies
 * and leave their arguments unchanged.
 */
#include "bvmesh/MeshUtils.h"

#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace bvmesh {

namespace {

// ASCII white space only: a byte of a multi-byte UTF-8 character never is.
bool isSpace(char c) {
    // std::isspace is undefined for negative values, which a plain char can hold, hence the cast.
    // The test against 128 stops a locale from classing high bytes as space.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 128 && std::isspace(u) != 0;
}

// The file formats always use a decimal point, whatever locale the desktop
// program runs in, so numbers are parsed in a private "C" locale.
locale_t classicLocale() {
    // Created once, on first use, and kept until the program ends. newlocale can fail and give
    // null, which parseDouble checks for.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

char* MeshUtils::leftTrim(char* buffer) {
    if (!buffer) {
        return nullptr;
    }
    char* p = buffer;
    while (*p != '\0' && isSpace(*p)) {
        ++p;
    }
    if (p != buffer) {
        // Source and destination overlap, so memcpy would not do. The extra byte carries the
        // terminator along. Moving the text, not the pointer, keeps the returned address equal to
        // the caller's buffer.
        std::memmove(buffer, p, std::strlen(p) + 1);
    }
    return buffer;
}

char* MeshUtils::rightTrim(char* buffer) {
    if (!buffer) {
        return nullptr;
    }
    size_t len = std::strlen(buffer);
    // The length test comes first so that a blank or empty buffer ends as "" without reading
    // before its start.
    while (len > 0 && isSpace(buffer[len - 1])) {
        --len;
    }
    buffer[len] = '\0';
    return buffer;
}

char* MeshUtils::trim(char* buffer) { return rightTrim(leftTrim(buffer)); }

std::string& MeshUtils::trim(std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin])) {
        ++begin;
    }
    size_t end = text.size();
    // Stopping at begin keeps the length from wrapping below zero when the text is all white
    // space; the result is then empty.
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    text = text.substr(begin, end - begin);
    return text;
}

std::vector<std::string> MeshUtils::split(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !isSpace(text[i])) {
            ++i;
        }
        // Trailing space starts a last round that finds no word. For "v 1 " that round has start
        // and i both at 4, so nothing is added.
        if (i > start) {
            words.emplace_back(text, start, i - start);
        }
    }
    return words;
}

std::string MeshUtils::toUpper(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string MeshUtils::toLower(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string MeshUtils::getFileExt(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return std::string();
    }
    return toLower(path.substr(dot + 1));
}

std::string MeshUtils::getFilePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return toLower(path);
    }
    return toLower(path.substr(0, slash));
}

std::wstring MeshUtils::utf8ToWStr(const std::string& text) {
    // Decodes well-formed UTF-8; a malformed byte becomes U+FFFD.
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text fails here, before any missing byte is read.
        bool ok = i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each continuation byte adds six bits. For C3 A9, cp starts as 3 and becomes (3
                // << 6) | 0x29 = 0xE9.
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        if (!ok) {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Skip just the lead byte, so the bytes after it are examined again and a valid
            // character there is not lost.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string MeshUtils::getTimeString() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof(buffer), "%Y%m%d %I:%M:%S", &local);
    return std::string(buffer, n);
}

void MeshUtils::printLog(const char* file, int line, const char* format, ...) {
    // No line break is added, so the caller's format must bring its own.
    std::printf("[%s, %d]: ", file, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

bool MeshUtils::openFileStream(std::fstream& stream, const std::string& path, bool binary,
                               bool write) {
    // Opening a stream that is already open fails, so a reused one is closed first. clear() then
    // drops error flags left from its earlier use.
    if (stream.is_open()) {
        stream.flush();
        stream.close();
    }
    // Writing discards the content of an existing file.
    std::ios_base::openmode mode = write ? (std::ios_base::out | std::ios_base::trunc)
                                         : std::ios_base::in;
    if (binary) {
        mode |= std::ios_base::binary;
    }
    stream.clear();
    stream.open(path, mode);
    stream.imbue(std::locale::classic());
    return stream.is_open();
}

bool MeshUtils::openFileStream(std::ifstream& stream, const std::string& path, bool binary) {
    if (stream.is_open()) {
        stream.close();
    }
    stream.clear();
    stream.open(path, binary ? std::ios_base::in | std::ios_base::binary : std::ios_base::in);
    stream.imbue(std::locale::classic());
    return stream.is_open();
}

bool MeshUtils::openFileStream(std::ofstream& stream, const std::string& path, bool binary) {
    if (stream.is_open()) {
        stream.flush();
        stream.close();
    }
    stream.clear();
    const std::ios_base::openmode mode = std::ios_base::out | std::ios_base::trunc;
    stream.open(path, binary ? mode | std::ios_base::binary : mode);
    stream.imbue(std::locale::classic());
    return stream.is_open();
}

bool MeshUtils::checkMeshList(const MeshList& meshes) {
    for (const auto& item : meshes) {
        // Null mesh pointers are skipped, and an empty list passes. The check stops at the first
        // bad mesh.
        if (item.first && !item.first->indicesInRange()) {
            std::printf("Mesh (%s) has an index past its %zu vertices\n",
                        item.first->name().c_str(), item.first->vertices().size());
            return false;
        }
    }
    return true;
}

AABB MeshUtils::calcAABB(const std::vector<Vector3>& points, const Matrix4& matrix) {
    // With no points the box is returned still invalid, so callers must allow for that.
    AABB box = AABB::invalid;
    for (const Vector3& p : points) {
        box.merge(matrix * p);
    }
    return box;
}

Ray MeshUtils::transformRay(const Ray& ray, const Matrix4& matrix) {
    const Vector3 origin = matrix * ray.origin;
    // Transforming two points and subtracting cancels the translation. With a shift of 5 in x,
    // origin (1,0,0) and direction (0,0,1) give (6,0,0) and (6,0,100), so the direction stays
    // (0,0,1). It is normalised afterwards, so under a scaling matrix distances along the new ray
    // differ from those along the old one.
    const Vector3 far = matrix * (ray.origin + ray.direction * 100.0f);
    Vector3 direction = far - origin;
    direction.normalise();
    return Ray(origin, direction);
}

Plane MeshUtils::transformPlane(const Plane& plane, const Matrix4& matrix) {
    Matrix3 rotation = matrix.extract3x3Matrix();
    rotation.orthonormalize();
    // The transpose of an orthonormal matrix is its inverse, so the normal is carried by the
    // inverse rotation. This matches the inverse applied to the point below; the plane thus moves
    // the opposite way to a ray given the same matrix.
    Vector3 normal = rotation.transpose() * plane.normal;
    normal.normalise();
    const Vector3 point = matrix.inverse() * plane.getPointOnPlane();
    return Plane(normal, point);
}

Matrix3 MeshUtils::getNormalMatrix(const Matrix4& matrix) {
    Matrix3 block = matrix.extract3x3Matrix();
    // Orthonormalizing first removes scale and shear, so only the rotation shapes the result.
    block.orthonormalize();
    return block.inverse(0.001f).transpose();
}

double MeshUtils::parseDouble(const char* text, const char** end) {
    char* stop = nullptr;
    const locale_t loc = classicLocale();
    // If no number is found, the value is 0 and the end pointer equals text, which lets a caller
    // tell that from a real zero.
    const double value = loc ? strtod_l(text, &stop, loc) : std::strtod(text, &stop);
    if (end) {
        *end = stop;
    }
    return value;
}

long MeshUtils::parseLong(const char* text) {
    // Integers do not depend on the locale's decimal point.
    return std::strtol(text, nullptr, 10);
}

}  // namespace bvmesh
