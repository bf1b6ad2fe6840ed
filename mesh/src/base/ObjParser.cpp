#include "bvmesh/ObjParser.h"

#include "bvmesh/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "FaceNormals.h"
#include "PlacedMesh.h"

namespace bvmesh {

namespace {

const size_t kLineBuffer = 1024;  // lines are read up to 1023 characters

enum class LineRead { Ok, TooLong, End, Error };

// Reads one line into buffer. A line longer than the buffer is skipped whole.
// A carriage return of a CRLF line end is dropped, so it never becomes a token.
LineRead readLine(std::fstream& stream, char* buffer) {
    buffer[0] = '\0';
    stream.getline(buffer, static_cast<std::streamsize>(kLineBuffer));
    if (stream.bad()) {
        return LineRead::Error;
    }
    if (stream.fail()) {
        if (stream.eof()) {
            return buffer[0] != '\0' ? LineRead::Ok : LineRead::End;
        }
        stream.clear();
        stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        return LineRead::TooLong;
    }
    const size_t len = std::strlen(buffer);
    if (len > 0 && buffer[len - 1] == '\r') {
        buffer[len - 1] = '\0';
    }
    return LineRead::Ok;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t countTokens(const char* text) {
    size_t tokens = 0;
    while (*text != '\0') {
        while (isBlank(*text)) {
            ++text;
        }
        if (*text == '\0') {
            break;
        }
        ++tokens;
        while (*text != '\0' && !isBlank(*text)) {
            ++text;
        }
    }
    return tokens;
}

// Reads the file statement by statement. A '#' anywhere on a line starts a
// comment that runs to the line's end and ends the statement there. A line
// whose last character is a backslash (blanks after it allowed) continues on
// the next line, the OBJ format's way of breaking long lines; the backslash
// becomes a blank, so tokens on either side stay apart. Only a backslash that
// ends its line joins: one followed by a comment (which becomes a blank too)
// or inside a comment (a Windows folder at the end of a note) joins nothing,
// so a note never swallows the next statement. A continuation line too long to read ends its
// statement, which is then skipped whole.
class StatementReader {
public:
    explicit StatementReader(std::fstream& stream) : m_stream(stream) {}

    LineRead next() {
        m_joined.clear();
        bool started = false;
        for (;;) {
            const LineRead state = readLine(m_stream, m_buffer);
            if (state == LineRead::Error) {
                return state;
            }
            if (state == LineRead::End) {
                if (!started) {
                    return state;
                }
                break;  // a backslash on the last line continues into nothing
            }
            ++m_lines;
            if (!started) {
                m_first = m_lines;
            }
            if (state == LineRead::TooLong) {
                return state;
            }
            // A line with a comment never continues: its last character
            // belongs to the comment. A backslash left just before the
            // comment is still no token.
            const bool commented = cutComment(m_buffer);
            const bool continues = takeBackslash(m_buffer) && !commented;
            if (!started && !continues) {
                m_text = m_buffer;  // the common case: one line, no copy
                return LineRead::Ok;
            }
            started = true;
            m_joined += m_buffer;
            if (!continues || m_stream.eof()) {
                break;
            }
        }
        m_text = &m_joined[0];
        return LineRead::Ok;
    }

    // The statement read last, writable in place.
    char* text() { return m_text; }
    // The line it starts on, counted from 1.
    size_t firstLine() const { return m_first; }

private:
    // True when the line held a comment.
    static bool cutComment(char* line) {
        char* hash = std::strchr(line, '#');
        if (hash == nullptr) {
            return false;
        }
        *hash = '\0';
        return true;
    }
    // Turns a closing backslash into a blank; true when there was one.
    static bool takeBackslash(char* line) {
        size_t end = std::strlen(line);
        while (end > 0 && isBlank(line[end - 1])) {
            --end;
        }
        if (end == 0 || line[end - 1] != '\\') {
            return false;
        }
        line[end - 1] = ' ';
        return true;
    }

    std::fstream& m_stream;
    char m_buffer[kLineBuffer];
    std::string m_joined;
    char* m_text = m_buffer;
    size_t m_lines = 0;
    size_t m_first = 0;
};

bool isLetter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

}  // namespace

ObjParser::ObjParser(void* user) : m_user(user) {}

bool ObjParser::checkFileType(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        std::printf("ObjParser: Unsupport File Type!\n");
        return false;
    }
    const std::string ext = path.substr(dot + 1);
    if (MeshUtils::toUpper(ext) != "OBJ") {
        std::printf("ObjParser: Unsupport File Type (%s)!\n", ext.c_str());
        return false;
    }
    return true;
}

bool ObjParser::openStream(std::fstream& stream, const std::string& path, bool write) {
    return MeshUtils::openFileStream(stream, path, false, write);
}

void ObjParser::getStatCount(std::fstream& stream, size_t& lines, size_t& vertices, size_t& faces) {
    lines = 0;
    vertices = 0;
    faces = 0;
    StatementReader reader(stream);
    for (;;) {
        const LineRead state = reader.next();
        if (state == LineRead::End || state == LineRead::Error) {
            break;
        }
        if (state == LineRead::TooLong) {
            continue;
        }
        ++lines;
        const char* line = MeshUtils::leftTrim(reader.text());
        if (std::strlen(line) >= 3 && line[1] == ' ') {
            if (isLetter(line[0], 'v')) {
                ++vertices;
            } else if (isLetter(line[0], 'f')) {
                // A polygon of n corners becomes n - 2 triangles.
                const size_t tokens = countTokens(line + 2);
                faces += tokens >= 3 ? tokens - 2 : 0;
            }
        }
        if (stream.eof()) {
            break;
        }
    }
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
}

void ObjParser::insertVertex(std::vector<Vector3>& vertices, const char* text) {
    const char* p = text;
    while (isBlank(*p)) {
        ++p;
    }
    if (*p == '\0') {
        return;
    }
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // Only a space ends a number's token here.
            while (*p != '\0' && *p != ' ') {
                ++p;
            }
            while (*p == ' ') {
                ++p;
            }
            if (*p == '\0') {
                return;
            }
        }
        xyz[k] = static_cast<float>(MeshUtils::parseDouble(p));
    }
    vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
}

ObjParser::FaceError ObjParser::insertIndex(std::vector<uint32_t>& indices, const char* text, size_t vertexCount,
                            size_t readSoFar, size_t base) {
    // A face may be any convex polygon; it is cut into a fan of triangles
    // from its first corner.
    std::vector<long long> ids;
    const char* p = text;
    for (;;) {
        while (isBlank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        // The vertex number stops at the first slash (v/vt/vn, v//vn). A
        // negative number counts back from the last vertex read so far.
        const long n = MeshUtils::parseLong(p);
        ids.push_back(n > 0 ? static_cast<long long>(n) - 1
                            : static_cast<long long>(n) + static_cast<long long>(readSoFar));
        while (*p != '\0' && !isBlank(*p)) {
            ++p;
        }
    }
    if (ids.size() < 3) {
        return FaceError::TooFewCorners;
    }
    for (long long id : ids) {
        if (id < 0 || id >= static_cast<long long>(vertexCount)) {
            return FaceError::NoVertex;
        }
    }
    for (size_t k = 1; k + 1 < ids.size(); ++k) {
        indices.push_back(static_cast<uint32_t>(base + ids[0]));
        indices.push_back(static_cast<uint32_t>(base + ids[k]));
        indices.push_back(static_cast<uint32_t>(base + ids[k + 1]));
    }
    return FaceError::None;
}

void ObjParser::generateNormals(std::vector<Vector3>& normals, const std::vector<Vector3>& vertices,
                                const std::vector<uint32_t>& indices) {
    if (indices.size() < 3) {
        return;
    }
    computeFaceNormals(normals, vertices, indices);
}

int ObjParser::loadMesh(const std::string& path, Mesh& mesh, ProgressCallback progress) {
    if (!checkFileType(path)) {
        return -1;
    }
    std::fstream stream;
    if (!openStream(stream, path, false)) {
        return -1;
    }
    size_t lines = 0;
    size_t vertexCount = 0;
    size_t faceCount = 0;
    getStatCount(stream, lines, vertexCount, faceCount);
    if (vertexCount < 1 || faceCount < 1) {
        std::printf("invalid obj file\n");
        return -1;
    }
    if (vertexCount > UINT32_MAX) {
        std::printf("obj file(%s) has more vertices than 32-bit ids can name\n", path.c_str());
        return -1;
    }
    std::vector<Vector3>& vertices = mesh.vertices();
    std::vector<uint32_t>& indices = mesh.indices();
    // Faces number the file's own vertices; they follow any the mesh held.
    const size_t firstVertex = vertices.size();
    vertices.reserve(vertices.size() + vertexCount);
    indices.reserve(indices.size() + 3 * faceCount);
    ProgressCounter counter(progress, m_user);
    const double step = 100.0 / static_cast<double>(lines);

    StatementReader reader(stream);
    for (;;) {
        const LineRead state = reader.next();
        if (state == LineRead::Error) {
            std::printf("Fail to read obj file(%s)\n", path.c_str());
            return -1;
        }
        if (state == LineRead::End) {
            break;
        }
        if (state == LineRead::TooLong) {
            continue;
        }
        const char* buffer = reader.text();
        if (std::strlen(buffer) >= 3) {
            if (buffer[1] == ' ') {
                if (isLetter(buffer[0], 'v')) {
                    insertVertex(vertices, buffer + 1);
                } else if (isLetter(buffer[0], 'f')) {
                    // A bad face refuses the file: leaving it out would open
                    // a model with a hole nobody was told about.
                    switch (insertIndex(indices, buffer + 1, vertexCount, vertices.size() - firstVertex,
                                        firstVertex)) {
                    case FaceError::None:
                        break;
                    case FaceError::NoVertex:
                        std::printf("obj file(%s) line %zu: face names no vertex of %zu\n", path.c_str(),
                                    reader.firstLine(), vertexCount);
                        return -1;
                    case FaceError::TooFewCorners:
                        std::printf("obj file(%s) line %zu: face has fewer than three corners\n",
                                    path.c_str(), reader.firstLine());
                        return -1;
                    }
                }
            }
            counter.step(step);
        }
        if (stream.eof()) {
            break;
        }
    }
    stream.close();

    // Vertex lines that were counted but not read (leading blanks) can leave
    // faces pointing past the vertices actually read.
    if (!mesh.indicesInRange()) {
        std::printf("obj file(%s): face names a vertex past the %zu read\n", path.c_str(),
                    vertices.size());
        return -1;
    }
    if (indices.size() < 3) {
        std::printf("invalid obj file\n");
        return -1;
    }
    generateNormals(mesh.normals(), vertices, indices);
    counter.finish();
    return 0;
}

uint64_t ObjParser::getInsertLines(const MeshList& meshes) {
    uint64_t total = 0;
    for (const auto& item : meshes) {
        if (item.first) {
            total += item.first->indices().size() / 3 + item.first->vertices().size() +
                     item.first->normals().size();
        }
    }
    return total;
}

int ObjParser::saveMesh(const std::string& path, const MeshList& meshes, ProgressCallback progress) {
    if (!checkFileType(path) || !MeshUtils::checkMeshList(meshes)) {
        return -1;
    }
    AtomicFile file(path);
    std::fstream stream;
    if (!file.isOpen() || !openStream(stream, file.path(), true)) {
        std::printf("Fail to open obj file(%s)\n", path.c_str());
        return -1;
    }
    const uint64_t total = getInsertLines(meshes);
    const double step = total > 0 ? 100.0 / static_cast<double>(total) : 0.0;
    ProgressCounter counter(progress, m_user);

    stream << "# solid Brenthaval export OBJ\n\n# begin vertex\n";
    for (const auto& item : meshes) {
        if (!item.first) {
            continue;
        }
        for (const Vector3& v : item.first->vertices()) {
            const Vector3 p = item.second * v;
            stream << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
            counter.step(step);
        }
    }
    stream << "# end vertex\n# begin facet\n";
    uint64_t base = 0;
    for (const auto& item : meshes) {
        if (!item.first) {
            continue;
        }
        const std::vector<uint32_t>& idx = item.first->indices();
        const bool mirrored = isMirroring(item.second);
        if (idx.size() >= 3) {
            const size_t faces = idx.size() / 3;
            for (size_t t = 0; t < faces; ++t) {
                const uint64_t a = base + 1 + idx[3 * t];
                const uint64_t b = base + 1 + idx[3 * t + writtenCorner(1, mirrored)];
                const uint64_t c = base + 1 + idx[3 * t + writtenCorner(2, mirrored)];
                stream << "f " << a << "// " << b << "// " << c << "// \n";
                counter.step(step);
            }
        }
        base += item.first->vertices().size();
    }
    stream << "# end facet\n";
    stream.flush();
    stream.close();
    if (stream.fail()) {
        std::printf("Fail to write obj file(%s)\n", path.c_str());
        return -1;
    }
    counter.finish();
    return file.commit() ? 0 : -1;
}

}  // namespace bvmesh
