#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Compositions as the composition player uses them: the published input ports
// of a ".qtz" file (a property list, binary or XML) with their descriptions
// and values, and a renderer that keeps the values set on its inputs and
// draws through the installed render engine. This platform has no
// composition engine: the one installed by default draws nothing, so a
// composition shows as transparent. Tests install an engine of their own.
//
// What is read from the property list's root dictionary:
//   "rootPatch" → "state" → "publishedInputPorts": array of dictionaries, each
//       with a "key" (string): the inputs, in order;
//   "portAttributes": dictionary of key → description dictionary: "type"
//       (string, e.g. "QCPortTypeNumber"), "name" (string), "minimumValue" and
//       "maximumValue" (numbers), "menuItems" (array of strings);
//   "inputParameters": dictionary of key → value: boolean, integer, real,
//       string, or for colours a dictionary of "red", "green", "blue", "alpha"
//       (reals, 0..1).
// A published port without a description has no type.

// The port types, as the descriptions name them.
extern const char *const QCPortTypeBoolean;
extern const char *const QCPortTypeIndex;
extern const char *const QCPortTypeNumber;
extern const char *const QCPortTypeString;
extern const char *const QCPortTypeColor;
extern const char *const QCPortTypeImage;
extern const char *const QCPortTypeStructure;

struct QCColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
};

// A port value: what the file holds or an input was given.
struct QCValue
{
    enum Kind { None, Boolean, Number, String, Color };

    static QCValue boolean(bool value);
    static QCValue number(double value);
    static QCValue string(std::string value);
    static QCValue color(const QCColor &value);

    // Conversions as the ports read them: a number's truth, a boolean as
    // 0 or 1, a string's leading number; 0, false or empty for none.
    bool boolValue() const;
    double doubleValue() const;
    std::string stringValue() const;

    Kind kind = None;
    bool flag = false;
    double real = 0.0;
    std::string text;
    QCColor rgba;
};

// What a port's description holds; absent entries stay unset.
struct QCPortDescription
{
    std::string type;
    std::string name;
    bool hasName = false;
    bool hasMinimum = false;
    bool hasMaximum = false;
    double minimum = 0.0;
    double maximum = 0.0;
    bool hasMenuItems = false;
    std::vector<std::string> menuItems;
};

class QCComposition
{
public:
    // Null when the file cannot be read or is not a composition's property
    // list; *error (when given) then says why.
    static std::shared_ptr<const QCComposition> compositionWithFile(const std::string &path,
                                                                   std::string *error = nullptr);
    // The same from the file's bytes.
    static std::shared_ptr<const QCComposition> compositionWithData(const char *data, std::size_t size,
                                                                   std::string *error = nullptr);

    // The published inputs in their order.
    const std::vector<std::string> &inputKeys() const { return m_inputKeys; }
    // Key → description, for every published input.
    const std::map<std::string, QCPortDescription> &portDescriptions() const { return m_descriptions; }
    // The value the file gives an input; none when it gives none.
    QCValue inputValue(const std::string &key) const;

private:
    std::vector<std::string> m_inputKeys;
    std::map<std::string, QCPortDescription> m_descriptions;
    std::map<std::string, QCValue> m_values;
};

class QCRenderer;

// Draws a composition's frame into the framebuffer bound on the calling
// thread's current GL context.
class QCRenderEngine
{
public:
    virtual ~QCRenderEngine();
    // False when the frame could not be drawn.
    virtual bool render(const QCRenderer &renderer, double seconds, int width, int height) = 0;
};

// Installs the engine every renderer draws with; null restores the
// platform's own, which draws nothing. Main thread.
void setQCRenderEngine(std::shared_ptr<QCRenderEngine> engine);

// One composition ready to draw: its inputs start at the file's values and
// keep what is set on them. Not thread-safe: its user serialises the calls.
class QCRenderer
{
public:
    explicit QCRenderer(std::shared_ptr<const QCComposition> composition);

    const std::vector<std::string> &inputKeys() const { return m_composition->inputKeys(); }
    // Key → description of every input (the renderer's "attributes").
    const std::map<std::string, QCPortDescription> &attributes() const { return m_composition->portDescriptions(); }
    QCValue valueForInputKey(const std::string &key) const;
    // False for a key that is not an input.
    bool setValueForInputKey(const QCValue &value, const std::string &key);

    // Draws the composition at that time into the bound framebuffer of
    // width by height pixels through the installed engine.
    bool renderAtTime(double seconds, int width, int height) const;

private:
    std::shared_ptr<const QCComposition> m_composition;
    std::map<std::string, QCValue> m_values;
};
