// Drawing of the free polygon and the kinds built on it: the tessellated
// polygon (also a mask), the plain triangle and one stretch of a line.
// Everything here runs on the main thread inside the state that the scene
// prepares: the visual's texture bound and enabled on unit 0 (active and
// client-active), the blend state and colour set, the texture matrix pushed.

#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/polygon.h"
#include "surfaces/triangle.h"

#include <QtCore/QLineF>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>

#include <cmath>

namespace {

// Every tessellated vertex is four doubles: x, y, u, v.
const int DoublesPerVertex = 4;
const GLsizei VertexStride = DoublesPerVertex * sizeof(double);

// A uniform of the line program, or -1 (ignored by GL) when the table has none.
int lineUniform(int index)
{
    return Line::lineUniformLocations().value(index, -1);
}

} // namespace

namespace K4 {

void Polygon::render(GLWidget *, bool, bool, bool, bool, double)
{
    // Mode 1 is the mask being drawn point by point in the editor.
    if (editMode() == 1)
        return;
    if (m_tessellationDirty)
        tessellate();

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int i = 0; i < m_primitiveTypes.size() && i < m_primitiveVertices.size(); ++i) {
        const QVector<double> &run = m_primitiveVertices.at(i);
        const GLsizei count = GLsizei(run.size() / DoublesPerVertex);
        if (count == 0)
            continue;
        glVertexPointer(2, GL_DOUBLE, VertexStride, run.constData());
        glTexCoordPointer(2, GL_DOUBLE, VertexStride, run.constData() + 2);
        glDrawArrays(GLenum(m_primitiveTypes.at(i)), 0, count);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

} // namespace K4

void Triangle::render(GLWidget *, bool, bool, bool, bool, double)
{
    // Only a damaged file or a direct edit leaves a triangle short of points;
    // it then draws nothing rather than reading past them.
    if (m_positions.size() < 3 || m_polygonUvs.size() < 3)
        return;

    GLfloat vertices[6];
    GLfloat texCoords[6];
    for (int i = 0; i < 3; ++i) {
        vertices[2 * i] = GLfloat(m_positions.at(i).x());
        vertices[2 * i + 1] = GLfloat(m_positions.at(i).y());
        texCoords[2 * i] = GLfloat(m_polygonUvs.at(i).x());
        texCoords[2 * i + 1] = GLfloat(m_polygonUvs.at(i).y());
    }

    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// The container draws its lines itself, stretch by stretch.
void Line::render(GLWidget *, bool, bool, bool, bool, double)
{
}

void Line::drawSegment(QGLShaderProgram *program, double from, double to, double startStroke, double endStroke)
{
    if (m_positions.size() != 2 || m_polygonUvs.size() != 2 || !(from < to))
        return;

    const float w = m_width / 500.0f;
    const QLineF output(m_positions.at(0), m_positions.at(1));
    const double L = output.length();
    // A line of no length has no direction to draw along.
    if (!(L > 0.0))
        return;

    if (m_capStyle == int(Qt::RoundCap)) {
        // The round caps reach half a width beyond both ends of the stretch.
        from = from * (1.0 + w / L) - (w / 2.0) / L;
        to = to * (1.0 + w / L) - (w / 2.0) / L;
    }

    const float len = float(L * (to - from));
    if (!(len > 0.0f))
        return;

    // The unit strip, 1 long on x and 1 thick, becomes the stretch.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const QPointF start = output.pointAt(from);
    glTranslated(start.x(), start.y(), 0.0);
    glRotated(-output.angle(), 0.0, 0.0, 1.0);
    glScaled(len, w, 1.0);

    const bool textured = m_container && m_container->settings().textured;
    if (textured) {
        // The strip's texture coordinates run along the input segment, with
        // the same ratio of thickness to length as on the output.
        const QLineF input(m_polygonUvs.at(0), m_polygonUvs.at(1));
        const float uLen = float((to - from) * input.length());
        const QPointF uvStart = input.pointAt(from);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glTranslated(uvStart.x(), uvStart.y(), 0.0);
        glRotated(-input.angle(), 0.0, 0.0, 1.0);
        glScaled(uLen, w * uLen / len, 1.0);
    }

    if (program && program->isLinked()) {
        program->setUniformValue(lineUniform(7), m_capStyle == int(Qt::RoundCap) ? 1 : 0);
        program->setUniformValue(lineUniform(4), w);
        program->setUniformValue(lineUniform(5), len);
        program->setUniformValue(lineUniform(8), float(startStroke));
        program->setUniformValue(lineUniform(9), float(endStroke));
    }

    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);

    if (textured) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
