// Drawing of a line container: the lit stretches of its path, drawn line by
// line as soft strokes through a line shader program, warped onto the stage by
// the container's perspective map on the projection stack. Main thread only,
// in the shared OpenGL context, inside the state the scene prepares.

#include "surfaces/lines/linecontainer.h"

#include "surfaces/line.h"
#include "surfaces/lines/lineanimations.h"
#include "surfaces/shaders/shaderprogram.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtGui/QOpenGLContext>
#include <QtOpenGL/QGLBuffer>
#include <QtOpenGL/QGLShaderProgram>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace {

// Uniform indexes of the line programs; 4, 5, 7, 8 and 9 are set per
// stretch by Line::drawSegment, the others once per draw here.
enum LineUniform {
    ColorUniform = 1,
    BlendModeUniform = 2,
    TexturedUniform = 3,
    LineWidthUniform = 4,
    LineLengthUniform = 5,
    BlurUniform = 6,
    RoundedUniform = 7,
    StartStrokeUniform = 8,
    EndStrokeUniform = 9
};

const char *const UniformNames[] = {nullptr, "color", "blendMode", "textured", "lineWidth", "lineLength", "blur",
    "rounded", "startStroke", "endStroke"};

// A stretch reaching this little beyond a line's end still ends on it.
const double EndSlack = 1.0000001;

// The stroke program of one texture kind (2D or rectangle). Built once, in
// the context current at the first draw; a program that failed to build is
// kept, never rebuilt, and the lines draw without it.
class LineShaderProgram : public ShaderProgram
{
public:
    explicit LineShaderProgram(bool rectangleTexture) : m_rectangleTexture(rectangleTexture) {}

    ShaderProgram *create() const override { return new LineShaderProgram(m_rectangleTexture); }

    void build() override
    {
        buildFromResources(QStringLiteral(":line.vs"),
            m_rectangleTexture ? QStringLiteral(":lineRect.fs") : QStringLiteral(":line2D.fs"), QStringList());
    }

    void initialize()
    {
        build();
        for (int index = ColorUniform; index <= EndStrokeUniform; ++index)
            m_locations.insert(index, uniformLocation(QLatin1String(UniformNames[index])));
    }

    // Uniform index to location in this program (-1 when it did not build).
    const QMap<int, int> &locations() const { return m_locations; }

private:
    bool m_rectangleTexture = false;
    QMap<int, int> m_locations;
};

// One per texture kind (0 for 2D textures, 1 for rectangles), for the
// contexts that share objects with the one each was built in. A context of
// another group (a window made after the one whose context built them has
// gone) gets programs of its own: the old ones are left, their objects died
// with their context.
LineShaderProgram *s_linePrograms[2] = {nullptr, nullptr};
QPointer<QOpenGLContextGroup> s_lineProgramGroups[2];

LineShaderProgram *lineProgram(bool rectangleTexture)
{
    const int kind = rectangleTexture ? 1 : 0;
    LineShaderProgram *&program = s_linePrograms[kind];
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    QOpenGLContextGroup *group = context ? context->shareGroup() : nullptr;
    if (!program || group != s_lineProgramGroups[kind].data()) {
        program = new LineShaderProgram(rectangleTexture);
        program->initialize();
        s_lineProgramGroups[kind] = group;
    }
    return program;
}

// Draws each lit stretch on every line it crosses. The line cursor only
// moves on, so the stretches must come in ascending order of start; parts
// beyond the last line are dropped. The strokes carry the opacity.
void walkPath(const QVector<Line *> &lines, const QVector<LineSegment> &segments, QGLShaderProgram *program,
    double alpha)
{
    const int lineCount = lines.size();
    int n = 0;
    for (const LineSegment &segment : segments) {
        const double S = segment.start;
        const double E = segment.end;
        const double len = E - S;
        const double ss = segment.startStroke;
        const double es = segment.endStroke;

        while (S >= lines.at(n)->pathEnd()) {
            if (++n >= lineCount)
                return;
        }
        for (;;) {
            Line *line = lines.at(n);
            const double P = line->pathStart();
            const double Q = line->pathEnd();
            const double span = line->pathEnd() - line->pathStart();

            double a = (S - P) / span;
            double startStroke = ss;
            if (a < 0.0) {
                // The stretch began on an earlier line.
                const double h = (P - S) / len;
                startStroke = ss * (1.0 - h) + es * h;
                a = 0.0;
            }
            double b = std::max(0.0, (E - P) / span);
            double endStroke = es;
            const bool continues = b > EndSlack;
            if (continues) {
                double c = (Q - S) / len;
                if (c < 0.0 || c > 1.0)
                    c = 1.0;
                endStroke = ss * (1.0 - c) + es * c;
                b = 1.0;
            }

            line->drawSegment(program, std::min(1.0, a), b, startStroke * alpha, endStroke * alpha);

            if (!continues)
                break;
            if (++n >= lineCount)
                return;
        }
    }
}

} // namespace

void LineContainer::render(GLWidget *, bool, bool rectangleTexture, bool, bool, double)
{
    if (m_lines.isEmpty())
        return;
    updateGeometryIfDirty();
    // Nothing is drawn and the clocks stand still without a usable map.
    if (!m_transformValid)
        return;

    LineShaderProgram *lines = lineProgram(rectangleTexture);
    QGLShaderProgram *program = lines->isValid() ? lines->program() : nullptr;

    // Line space reaches the stage through the projection stack, so the lines
    // keep their perspective.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMultMatrixd(m_perspectiveMatrix.constData());
    glPushAttrib(0xfffff);

    if (program) {
        program->bind();
        // Line::drawSegment reads the table: it always holds the locations of
        // the program bound now, whichever kind was built last.
        Line::lineUniformLocations() = lines->locations();
        const QMap<int, int> &at = lines->locations();
        program->setUniformValue(at.value(ColorUniform, -1), renderColor());
        program->setUniformValue(at.value(BlendModeUniform, -1), GLint(m_blendMode));
        program->setUniformValue(at.value(TexturedUniform, -1), GLint(m_settings.textured ? 1 : 0));
        program->setUniformValue(at.value(BlurUniform, -1), GLfloat(m_settings.blur));
    }
    if (!m_settings.textured)
        glDisable(rectangleTexture ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D);

    stepAnimationClocks();
    QVector<LineSegment> segments;
    computeSegments(segments);

    glDisable(GL_CULL_FACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);

    // Without the shared strip (no buffers could be made) nothing is drawn
    // this time; the next draw tries again.
    if (Line::createSharedBuffers()) {
        QGLBuffer *vertices = Line::sharedVertexBuffer();
        QGLBuffer *texCoords = Line::sharedTexCoordBuffer();
        QGLBuffer *indices = Line::sharedIndexBuffer();
        vertices->bind();
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        vertices->release();
        texCoords->bind();
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
        texCoords->release();
        indices->bind();

        walkPath(m_lines, segments, program, m_modulationColor.alphaF());

        indices->release();
    }
    // The scene's contract: client arrays off when a surface is done. The
    // attribute stack does not cover them.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (program)
        program->release();
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}
