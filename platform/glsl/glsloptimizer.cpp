/*
 * Checks one shader stage with glslang and reports its variables and a rough instruction count;
 * the output text is the source as it came in. optimize() parses, links the stage on its own,
 * builds the reflection and then walks the syntax tree. The helpers translate glslang's types into
 * the result's own, and StatisticsCounter does the tallying. Each GlslOptimizer holds glslang's
 * process-wide state alive for as long as it exists.
 */
#include "platform/glsl/glsloptimizer.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <string>

namespace {

// Sources without a #version directive are desktop GLSL 1.10, the language of
// the legacy pipeline the programs draw with.
constexpr int DefaultVersion = 110;

// Counts the instructions a stage's tree would roughly turn into: arithmetic,
// texture look-ups and flow control (branches, loops, jumps). Declarations,
// constructors, swizzles and plain indexing count as nothing.
class StatisticsCounter : public glslang::TIntermTraverser
{
public:
    int math = 0;
    int texture = 0;
    int flow = 0;

    bool visitBinary(glslang::TVisit, glslang::TIntermBinary *node) override
    {
        // An assignment is free but its operands are still visited: a = b * c + d counts two, for
        // the product and the sum. Compound assignments such as += have operators of their own and
        // count as arithmetic.
        switch (node->getOp()) {
        case glslang::EOpAssign:
        case glslang::EOpIndexDirect:
        case glslang::EOpIndexIndirect:
        case glslang::EOpIndexDirectStruct:
        case glslang::EOpVectorSwizzle:
        case glslang::EOpComma:
            break;
        default:
            ++math;
        }
        // Returning true makes the traverser go on into the operands; false would leave everything
        // nested below uncounted.
        return true;
    }
    bool visitUnary(glslang::TVisit, glslang::TIntermUnary *node) override
    {
        if (node->isTexture())
            ++texture;
        else if (!node->isConstructor())
            ++math;
        return true;
    }
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate *node) override
    {
        const glslang::TOperator op = node->getOp();
        switch (op) {
        case glslang::EOpLinkerObjects:
            return false;   // global declarations, not code
        // These nodes only group others, so they count as nothing themselves while their children
        // are visited.
        case glslang::EOpNull:
        case glslang::EOpSequence:
        case glslang::EOpFunction:
        case glslang::EOpParameters:
        case glslang::EOpComma:
            return true;
        // A call to a function defined in the shader counts as one jump. The function's body is
        // counted once, at its definition, however many calls there are.
        case glslang::EOpFunctionCall:
            ++flow;
            return true;
        default:
            break;
        }
        // What is left is mostly built-in functions with several arguments: mix(a, b, t) counts as
        // one arithmetic instruction whatever its vector size.
        if (node->isTexture())
            ++texture;
        else if (!node->isConstructor())
            ++math;
        return true;
    }
    bool visitSelection(glslang::TVisit, glslang::TIntermSelection *) override
    {
        ++flow;
        return true;
    }
    bool visitLoop(glslang::TVisit, glslang::TIntermLoop *) override
    {
        ++flow;
        return true;
    }
    // Covers return, discard, break and continue, so even a plain return adds one.
    bool visitBranch(glslang::TVisit, glslang::TIntermBranch *) override
    {
        ++flow;
        return true;
    }
    bool visitSwitch(glslang::TVisit, glslang::TIntermSwitch *) override
    {
        ++flow;
        return true;
    }
};

GlslOptimizer::Precision precisionOf(const glslang::TType &type)
{
    switch (type.getQualifier().precision) {
    case glslang::EpqHigh:
        return GlslOptimizer::PrecisionHigh;
    case glslang::EpqMedium:
        return GlslOptimizer::PrecisionMedium;
    case glslang::EpqLow:
        return GlslOptimizer::PrecisionLow;
    // Reached when no precision applies to the type, as is usual in desktop GLSL.
    default:
        return GlslOptimizer::PrecisionUnknown;
    }
}

GlslOptimizer::BasicType basicTypeOf(const glslang::TType &type)
{
    switch (type.getBasicType()) {
    case glslang::EbtFloat:
        return GlslOptimizer::TypeFloat;
    case glslang::EbtInt:
        return GlslOptimizer::TypeInt;
    case glslang::EbtBool:
        return GlslOptimizer::TypeBool;
    case glslang::EbtSampler:
        // Only the dimension decides: shadow and array samplers are told apart by other fields, so
        // sampler2DShadow and sampler2DArray both become TypeTex2D.
        switch (type.getSampler().dim) {
        case glslang::Esd2D:
            return GlslOptimizer::TypeTex2D;
        case glslang::Esd3D:
            return GlslOptimizer::TypeTex3D;
        case glslang::EsdCube:
            return GlslOptimizer::TypeTexCube;
        default:
            return GlslOptimizer::TypeOther;
        }
    // Unsigned integers, doubles and structs end here.
    default:
        return GlslOptimizer::TypeOther;
    }
}

// Converts a reflected input or uniform. Without type information only the name and possibly the
// array size are filled in, and the other fields keep their defaults.
GlslOptimizer::Variable variableOf(const glslang::TObjectReflection &object)
{
    GlslOptimizer::Variable variable;
    std::string name = object.name;
    // Reflection may name an array of basic types by its first element.
    const std::string suffix = "[0]";
    // "lights[0]" has 9 characters and is cut to the 6 of "lights". The strict size test keeps a
    // name from becoming empty.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    variable.name = QString::fromStdString(name);
    if (const glslang::TType *type = object.getType()) {
        variable.precision = precisionOf(*type);
        variable.type = basicTypeOf(*type);
        // GLSL names columns first: a mat2x3 has 2 columns of 3 rows, giving vectorSize 3 and
        // matrixSize 2. A vec3 gives 3 and 1, a float 1 and 1.
        if (type->isMatrix()) {
            variable.vectorSize = type->getMatrixRows();
            variable.matrixSize = type->getMatrixCols();
        } else {
            variable.vectorSize = type->getVectorSize();
            variable.matrixSize = 1;
        }
        // Only the outermost dimension is taken.
        if (type->isArray())
            variable.arraySize = type->getOuterArraySize();
        // Set only for a location written in the shader's layout qualifier, so otherwise the field
        // keeps its default.
        if (type->getQualifier().hasLocation())
            variable.location = int(type->getQualifier().layoutLocation);
    }
    // Falls back on the reflection's element count when the type gave no array size; a count of 1
    // is taken as no array.
    if (variable.arraySize < 0 && object.size > 1)
        variable.arraySize = object.size;
    return variable;
}

bool isBuiltIn(const glslang::TObjectReflection &object)
{
    // GLSL reserves the gl_ prefix, so no variable of the shader's own is dropped here. Names
    // shorter than three characters simply do not match.
    if (object.name.compare(0, 3, "gl_") == 0)
        return true;
    const glslang::TType *type = object.getType();
    return type && type->isBuiltIn();
}

} // namespace

// Returns a string literal, which the caller must not free; an unknown precision gives an empty
// string rather than null.
const char *GlslOptimizer::Shader::precisionName(Precision precision)
{
    switch (precision) {
    case PrecisionHigh:
        return "high";
    case PrecisionMedium:
        return "medium";
    case PrecisionLow:
        return "low";
    default:
        return "";
    }
}

const char *GlslOptimizer::Shader::typeName(BasicType type)
{
    switch (type) {
    case TypeFloat:
        return "float";
    case TypeInt:
        return "int";
    case TypeBool:
        return "bool";
    case TypeTex2D:
        return "2d";
    case TypeTex3D:
        return "3d";
    case TypeTexCube:
        return "cube";
    default:
        return "other";
    }
}

GlslOptimizer::GlslOptimizer(Target target)
    : m_target(target)
{
    // Reference-counted inside glslang: each context holds one reference.
    glslang::InitializeProcess();
}

GlslOptimizer::~GlslOptimizer()
{
    // Gives back the reference taken in the constructor; glslang's shared tables may go with the
    // last one, so no optimize() call may still be running.
    glslang::FinalizeProcess();
}

// The returned pointer is never null, so callers must look at the status. A failure at any stage
// returns early with the log filled and the status, output, variables and counts left at their
// defaults.
std::unique_ptr<GlslOptimizer::Shader> GlslOptimizer::optimize(ShaderType type, const QByteArray &source, unsigned options) const
{
    Q_UNUSED(options)
    auto result = std::make_unique<Shader>();
    const EShLanguage stage = type == VertexShader ? EShLangVertex : EShLangFragment;
    const EShMessages messages = EShMsgDefault;

    glslang::TShader shader(stage);
    const char *text = source.constData();
    const int length = source.size();
    // glslang keeps these pointers instead of copying the text, so text, length and source must
    // stay alive and unchanged until parse() is done.
    shader.setStringsWithLengths(&text, &length, 1);
    // The first false lets a #version directive in the source override the default version and
    // profile.
    const bool parsed = shader.parse(GetDefaultResources(), DefaultVersion, ENoProfile, false, false, messages);
    // Taken before the result is checked, so warnings are kept for a shader that parses.
    result->m_log = QString::fromUtf8(shader.getInfoLog()).trimmed();
    if (!parsed)
        return result;

    // Declared after the shader so that it is destroyed first, as glslang requires of a program
    // and its linked shaders.
    glslang::TProgram program;
    program.addShader(&shader);
    // Reflection needs a linked program, hence the order. The flag makes glslang report the inputs
    // of a program without a vertex stage, which a lone fragment shader is.
    if (!program.link(messages) || !program.buildReflection(EShReflectionIntermediateIO)) {
        const QString linkLog = QString::fromUtf8(program.getInfoLog()).trimmed();
        if (!linkLog.isEmpty())
            result->m_log += (result->m_log.isEmpty() ? QString() : QStringLiteral("\n")) + linkLog;
        return result;
    }

    result->m_status = true;
    result->m_output = QString::fromUtf8(source);

    // Only what the source declares: the built-in state (gl_Vertex,
    // gl_ModelViewMatrix...) is the pipeline's, not the stage's.
    for (int i = 0; i < program.getNumPipeInputs(); ++i) {
        const glslang::TObjectReflection &object = program.getPipeInput(i);
        if (!isBuiltIn(object))
            result->m_inputs.append(variableOf(object));
    }
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        const glslang::TObjectReflection &object = program.getUniform(i);
        if (isBuiltIn(object))
            continue;
        const Variable variable = variableOf(object);
        const glslang::TType *objectType = object.getType();
        // Samplers are listed as textures and add nothing to the uniform size.
        if (objectType && objectType->getBasicType() == glslang::EbtSampler) {
            result->m_textures.append(variable);
        } else {
            result->m_uniforms.append(variable);
            // Counts one slot per column and array element: a mat4 array of 3 adds 4 * 3 = 12, and
            // a lone float adds 1, as much as a vec4. The qMax keeps a variable that is no array
            // from adding zero or less.
            result->m_uniformTotalSize += variable.matrixSize * qMax(variable.arraySize, 1);
        }
    }

    StatisticsCounter counter;
    // Both pointers are tested, so without a tree the counts stay 0 and the result is still a
    // success.
    if (glslang::TIntermediate *intermediate = shader.getIntermediate()) {
        if (TIntermNode *root = intermediate->getTreeRoot())
            root->traverse(&counter);
    }
    result->m_math = counter.math;
    result->m_texture = counter.texture;
    result->m_flow = counter.flow;
    return result;
}
