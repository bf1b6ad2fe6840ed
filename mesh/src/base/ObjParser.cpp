#include "bvmesh/ObjParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FaceNormals.h"
#include "bvmesh/AtomicFile.h"
#include "bvmesh/MeshLimits.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/TextLines.h"
#include "PlacedMesh.h"

namespace bvmesh {

namespace {

// Reads the file statement by statement, lines as TextLineReader gives them
// (any length, a byte order mark before the first passed over). A '#' anywhere
// on a line starts a comment that runs to the line's end and ends the
// statement there. A line whose last character is a backslash (blanks after
// it allowed) continues on the next line, the OBJ format's way of breaking
// long lines; the backslash becomes a blank, so tokens on either side stay
// apart. Only a backslash that ends its line joins: one followed by a comment
// (which becomes a blank too) or inside a comment (a Windows folder at the end
// of a note) joins nothing, so a note never swallows the next statement.
class StatementReader {
public:
    explicit StatementReader(std::istream& stream) : m_lines(stream) {}

    enum class Read { Ok, End, Error };

    Read next() {
        m_text.clear();
        bool started = false;
        for (;;) {
            const TextLineReader::Read read = m_lines.next(m_line);
            if (read == TextLineReader::Read::Error) {
                return Read::Error;
            }
            if (read == TextLineReader::Read::End) {
                // A backslash on the last line continues into nothing.
                return started ? Read::Ok : Read::End;
            }
            if (!started) {
                m_first = m_lines.lineNumber();
                started = true;
            }
            // A line with a comment never continues: its last character
            // belongs to the comment. A backslash left just before the
            // comment is still no token.
            const bool commented = cutComment(m_line);
            const bool continues = takeBackslash(m_line) && !commented;
            if (m_text.empty()) {
                m_text.swap(m_line);
            } else {
                m_text += m_line;
            }
            if (!continues) {
                return Read::Ok;
            }
        }
    }

    // The statement read last.
    const std::string& text() const { return m_text; }
    // The line it starts on, counted from 1.
    size_t firstLine() const { return m_first; }
    // Bytes read so far, line ends included.
    uint64_t bytes() const { return m_lines.bytes(); }

private:
    // True when the line held a comment.
    static bool cutComment(std::string& line) {
        const size_t hash = line.find('#');
        if (hash == std::string::npos) {
            return false;
        }
        line.resize(hash);
        return true;
    }
    // Turns a closing backslash into a blank; true when there was one.
    static bool takeBackslash(std::string& line) {
        size_t end = line.size();
        while (end > 0 && isTextBlank(line[end - 1])) {
            --end;
        }
        if (end == 0 || line[end - 1] != '\\') {
            return false;
        }
        line[end - 1] = ' ';
        return true;
    }

    TextLineReader m_lines;
    std::string m_line;
    std::string m_text;
    size_t m_first = 0;
};

using Tokens = TextTokens;

// The share of a load's bar that counting the statements takes, percent.
const double kCountingShare = 25.0;

enum class Statement { Vertex, Face, Other };

// What a statement is, by its first token; `rest` is left after it. Counting
// and reading both ask here, so the two passes cannot disagree.
Statement classify(Tokens& rest) {
    std::string_view key;
    if (!rest.next(key) || key.size() != 1) {
        return Statement::Other;
    }
    if (key[0] == 'v' || key[0] == 'V') {
        return Statement::Vertex;
    }
    if (key[0] == 'f' || key[0] == 'F') {
        return Statement::Face;
    }
    return Statement::Other;
}

size_t countTokens(Tokens& rest) {
    size_t count = 0;
    std::string_view token;
    while (rest.next(token)) {
        ++count;
    }
    return count;
}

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

bool ObjParser::getStatCount(std::fstream& stream, size_t& statements, size_t& vertices, size_t& faces,
                             ProgressCounter& counter) {
    // The count takes the first part of the bar by the bytes behind it, so a
    // long file shows it is being read and hears a cancel while it is counted.
    stream.seekg(0, std::ios_base::end);
    const double size = static_cast<double>(std::max<std::streamoff>(stream.tellg(), 1));
    stream.seekg(0, std::ios_base::beg);
    statements = 0;
    vertices = 0;
    faces = 0;
    StatementReader reader(stream);
    StatementReader::Read state = StatementReader::Read::End;
    // Counting stops once the faces make more triangles than a model may
    // have: the file is refused on that count.
    while (faces <= kMaxModelTriangles && (state = reader.next()) == StatementReader::Read::Ok) {
        ++statements;
        Tokens rest(reader.text());
        switch (classify(rest)) {
        case Statement::Vertex:
            ++vertices;
            break;
        case Statement::Face: {
            // A polygon of n corners becomes n - 2 triangles.
            const size_t corners = countTokens(rest);
            faces += corners >= 3 ? corners - 2 : 0;
            break;
        }
        case Statement::Other:
            break;
        }
        counter.report(static_cast<int>(kCountingShare * static_cast<double>(reader.bytes()) / size));
    }
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
    return faces > kMaxModelTriangles || state == StatementReader::Read::End;
}

bool ObjParser::insertVertex(std::vector<Vector3>& vertices, const std::string& text) {
    Tokens rest(text);
    classify(rest);
    // x, y and z; a w or a colour after them is passed over.
    float xyz[3];
    for (float& value : xyz) {
        std::string_view token;
        double number = 0.0;
        if (!rest.next(token) || !readNumber(token, number)) {
            return false;
        }
        value = static_cast<float>(number);
    }
    vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
    return true;
}

ObjParser::FaceError ObjParser::insertIndex(std::vector<uint32_t>& indices, const std::string& text,
                                            size_t readSoFar, size_t base, long long& highest) {
    // A face may be any convex polygon; it is cut into a fan of triangles
    // from its first corner.
    Tokens rest(text);
    classify(rest);
    std::vector<long long>& ids = m_corners;
    ids.clear();
    std::string_view token;
    while (rest.next(token)) {
        // The vertex number stops at the first slash (v/vt/vn, v//vn); a
        // token that does not start with one is no corner.
        const char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(token.data(), const_cast<char**>(&end), 10);
        const char* tokenEnd = token.data() + token.size();
        if (end == token.data() || (end != tokenEnd && *end != '/') || errno == ERANGE) {
            return FaceError::NotANumber;
        }
        // A negative number counts back from the last vertex read so far;
        // a positive one may name a vertex further down the file, checked
        // once the whole file is read.
        const long long id = n > 0 ? n - 1 : n + static_cast<long long>(readSoFar);
        if (n == 0 || id < 0) {
            return FaceError::NoVertex;
        }
        highest = std::max(highest, id);
        ids.push_back(id);
    }
    if (ids.size() < 3) {
        return FaceError::TooFewCorners;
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

int ObjParser::fail(const std::string& path, size_t line, const std::string& what) {
    m_error = "line " + std::to_string(line) + ": " + what;
    std::printf("obj file(%s) %s\n", path.c_str(), m_error.c_str());
    return -1;
}

int ObjParser::loadMesh(const std::string& path, Mesh& mesh, ProgressCallback progress) {
    m_error.clear();
    if (!checkFileType(path)) {
        m_error = "the file is not an OBJ file";
        return -1;
    }
    std::fstream stream;
    if (!openStream(stream, path, false)) {
        m_error = "the file cannot be opened";
        return -1;
    }
    size_t statements = 0;
    size_t vertexCount = 0;
    size_t faceCount = 0;
    ProgressCounter counter(progress, m_user);
    if (!getStatCount(stream, statements, vertexCount, faceCount, counter)) {
        m_error = "the file cannot be read";
        std::printf("Fail to read obj file(%s)\n", path.c_str());
        return -1;
    }
    if (faceCount > kMaxModelTriangles) {
        m_error = MeshLoader::tooManyTriangles();
        std::printf("obj file(%s) %s\n", path.c_str(), m_error.c_str());
        return -1;
    }
    if (vertexCount < 1 || faceCount < 1) {
        m_error = vertexCount < 1 ? "the file holds no vertex" : "the file holds no face";
        std::printf("invalid obj file\n");
        return -1;
    }
    if (vertexCount > UINT32_MAX) {
        m_error = "the file holds more vertices than 32-bit ids can name";
        std::printf("obj file(%s) has more vertices than 32-bit ids can name\n", path.c_str());
        return -1;
    }
    std::vector<Vector3>& vertices = mesh.vertices();
    std::vector<uint32_t>& indices = mesh.indices();
    // Faces number the file's own vertices; they follow any the mesh held.
    const size_t firstVertex = vertices.size();
    vertices.reserve(vertices.size() + vertexCount);
    indices.reserve(indices.size() + 3 * faceCount);
    counter.step(kCountingShare);
    // The statements fill the bar to 99: its 100 is the end's.
    const double step = (99.0 - kCountingShare) / static_cast<double>(statements);

    // The highest vertex a face names, and the line of the first face that
    // names it: a number past the file's vertices is only known at the end.
    long long highest = -1;
    size_t highestLine = 0;
    StatementReader reader(stream);
    StatementReader::Read state;
    while ((state = reader.next()) == StatementReader::Read::Ok) {
        const std::string& text = reader.text();
        Tokens rest(text);
        switch (classify(rest)) {
        case Statement::Vertex:
            if (!insertVertex(vertices, text)) {
                return fail(path, reader.firstLine(), "a vertex needs three numbers");
            }
            break;
        case Statement::Face: {
            // A bad face refuses the file: leaving it out would open a model
            // with a hole nobody was told about.
            long long faceHighest = -1;
            switch (insertIndex(indices, text, vertices.size() - firstVertex, firstVertex, faceHighest)) {
            case FaceError::None:
                break;
            case FaceError::NoVertex:
                return fail(path, reader.firstLine(),
                            "face names no vertex of " + std::to_string(vertexCount));
            case FaceError::NotANumber:
                return fail(path, reader.firstLine(), "face corner is not a vertex number");
            case FaceError::TooFewCorners:
                return fail(path, reader.firstLine(), "face has fewer than three corners");
            }
            if (faceHighest > highest) {
                highest = faceHighest;
                highestLine = reader.firstLine();
            }
            break;
        }
        case Statement::Other:
            break;
        }
        counter.step(step);
    }
    stream.close();
    if (state == StatementReader::Read::Error) {
        m_error = "the file cannot be read";
        std::printf("Fail to read obj file(%s)\n", path.c_str());
        return -1;
    }
    const size_t read = vertices.size() - firstVertex;
    if (highest >= static_cast<long long>(read)) {
        return fail(path, highestLine, "face names no vertex of " + std::to_string(read));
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
    AtomicFile::HeldProgress held{progress, m_user};
    ProgressCounter counter(held.callback(), &held);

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
        file.writeFailed(errno);
        return -1;
    }
    counter.finish();
    return file.commit(progress, m_user) ? 0 : -1;
}

}  // namespace bvmesh
