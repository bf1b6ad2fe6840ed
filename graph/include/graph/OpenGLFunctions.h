#pragma once

#include <cstdint>

class QOpenGLFunctions_2_1;
class QSurfaceFormat;

namespace graph {

// The OpenGL 2.1 entry points of the current context, fetched once when the
// scene is set up. Null when the context offers no 2.1 compatibility profile.
extern QOpenGLFunctions_2_1* s_func;

// The format every context that draws the scene asks for: OpenGL 2.1
// compatibility with a 24-bit depth and an 8-bit stencil buffer.
QSurfaceFormat sceneSurfaceFormat();

// Fetches the table from the current context and prints what the driver is.
void initOpenGLFunctions();
bool isSupportOpenGL_2_1();

// Buffer entry points through the table. Without a table they do nothing and
// answer "no buffer", so callers that forget the check do not jump through a
// null pointer.
bool glIsBuffer(unsigned buffer);
void glBindBuffer(unsigned target, unsigned buffer);
void glBufferData(unsigned target, int64_t size, const void* data, unsigned usage);
void glBufferSubData(unsigned target, int64_t offset, int64_t size, const void* data);
void glDeleteBuffers(int count, const unsigned* buffers);
void glGenBuffers(int count, unsigned* buffers);
void glEnableVertexAttribArray(unsigned index);
void glDisableVertexAttribArray(unsigned index);
void glActiveTexture(unsigned texture);

// Saves every attribute and both the projection and the model-view matrix,
// and leaves the model-view matrix current; restoreDrawState undoes it.
// Whatever matrix was current before, a drawing that sets its own projection
// between the two leaves both stacks as it found them: a push on one stack
// popped from the other would grow a stack by one each frame until every
// later frame raised an error.
void saveDrawState();
void restoreDrawState();

}  // namespace graph
