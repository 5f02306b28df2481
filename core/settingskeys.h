#pragma once

#include <QtCore/QMetaType>
#include <QtCore/qnamespace.h>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <limits>

class QByteArray;
class QColor;
class QDateTime;
class QSettings;

// Every key of the one settings store (QSettings with its default constructor,
// placed by the organisation and application names), with its type and the one
// default its readers take when the key is absent. Readers go through
// readSetting(), which also falls back to the default, with a log line, when the
// stored value cannot be read as the key's type; nothing caches the store.
//
//     QSettings settings;
//     const int port = readSetting(settings, SettingsKeys::OscPort);
//     settings.setValue(SettingsKeys::OscPort.name, port);
//
// Flags are read with the variant's bool conversion, so a flag stored as a
// check state (2) reads true.
//
// A number key keeps beside its default the range a stored value must lie in.
// Every count, size, rate or length that sizes a loop, an allocation, a window
// or a device's timing has one: the range its control offers, or a limit stated
// with the key. A stored value outside it, not finite, or a fraction where a
// whole number is wanted, gives the default with one LOG line naming the key and
// the value: a damaged line in the file never decides how much the program
// makes. Keys without a range of their own take any finite value of their type.
namespace SettingsKeys {

// A key with a default: bool, text (const char *, read as QString) or colour
// (Qt::GlobalColor, read as QColor); numbers below.
template <typename T>
struct Key {
    const char *name;
    T defaultValue;
};

// A number key: int, double or float, with the range of its stored values
// (both ends included).
template <typename T>
struct NumberKey {
    const char *name;
    T defaultValue;
    T low = std::numeric_limits<T>::lowest();
    T high = std::numeric_limits<T>::max();
};
template <>
struct Key<int> : NumberKey<int> {
};
template <>
struct Key<double> : NumberKey<double> {
};
template <>
struct Key<float> : NumberKey<float> {
};

// A key read without a default: an absent key gives an empty value of its type
// (QString, QDateTime, QSize, QByteArray, QStringList, QVariantMap, QVariantList).
template <typename T>
struct EmptyKey {
    const char *name;
};

// A size key keeps the range of each side; a stored size with a side outside it
// reads as absent, with a LOG line.
template <>
struct EmptyKey<QSize> {
    const char *name;
    QSize smallest{0, 0};
    QSize largest{std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
};

// ---- Start-up and exit

// Start time of the previous run; readers pass the current time as default.
constexpr EmptyKey<QDateTime> LastExecutionTime{"lastExecutionTime"};
constexpr Key<bool> EnableProfiling{"enableProfiling", false};
constexpr Key<bool> MainWindowAlwaysMinimized{"mainwindow/alwaysminimized", false};
// Written at every normal exit; the fixture definitions read it.
constexpr Key<int> KorvaliteBuild{"KorvaliteBuild", 0};

// ---- The application object
constexpr Key<bool> DebugOctree{"debugOctree", false};
constexpr Key<bool> Anisotropic{"anisotropic", true};
constexpr Key<bool> Mipmap{"mipmap", true};
constexpr Key<bool> LinearFiltering{"linear_filtering", true};

// ---- Control services
constexpr Key<bool> EnableMakeyMakeyForwarding{"enableMakeyMakeyForwarding", false};
// Written as true when absent, then read.
constexpr Key<bool> MapUsingMidiVirtualInput{"mapUsingMidiVirtualInput", true};
constexpr Key<bool> UseMidiNoteVelocity{"useMidiNoteVelocity", false};
constexpr Key<int> OscPort{"oscPort", 8000};
constexpr Key<const char *> OscFeedbackIp{"oscFeedbackIp", ""};
constexpr Key<int> OscFeedbackPort{"oscFeedbackPort", 0};
// How many channels the default OSC device keeps for received addresses that
// nothing uses; the least recently used make room for new ones.
// Past 65536 a sender making up addresses would have the device keep them
// without bound in practice.
constexpr Key<int> OscAutoChannelLimit{"oscAutoChannelLimit", 4096, 0, 65536};
constexpr EmptyKey<QVariantMap> MidiFeedbackDevices{"midiFeedbackDevices"};
constexpr EmptyKey<QVariantMap> ActiveMidiDevices{"activeMidiDevices"};
constexpr Key<bool> EnttecProKeepCurrentSettings{"enttecProKeepCurrentSettings", false};
// The widget's own ranges, each sent as one byte: packets a second (0: as fast
// as it can), the break and the mark after it in units of 10.67 microseconds.
constexpr Key<int> EnttecProDmxRate{"enttecProDmxRate", 40, 0, 40};
constexpr Key<int> EnttecProBreakTime{"enttecProBreakTime", 9, 9, 127};
constexpr Key<int> EnttecProAfterBreakTime{"enttecProAfterBreakTime", 1, 1, 127};
// The name of a network interface; empty selects none. (The text "0" that one
// reader used names no interface.)
constexpr Key<const char *> ArtNetInputInterfaceIdentifier{"artNetInputInterfaceIdentifier", ""};
constexpr Key<int> ArtNetInputSubnet{"artNetInputSubnet", 0};
constexpr Key<int> ArtNetInputUniverse{"artNetInputUniverse", 0};
constexpr EmptyKey<QVariantMap> ArtNetRoutingTables{"artNetRoutingTables"};
constexpr Key<const char *> DmxInDevice{"dmxInDevice", "None"};
constexpr Key<bool> DisableLeapMotion{"disableLeapMotion", false};
constexpr Key<bool> DisableHID{"disableHID", false};
constexpr EmptyKey<QVariantList> LedRoutingTable{"ledRoutingTable"};
constexpr EmptyKey<QVariantMap> LedDevicesSettings{"ledDevicesSettings"};
constexpr Key<bool> LedRoutingEnabled{"ledRoutingEnabled", false};
constexpr Key<const char *> DmxOutDevice{"dmxOutDevice", "None"};
constexpr Key<const char *> ArtNetOutputInterfaceIdentifier{"artNetOutputInterfaceIdentifier", ""};
constexpr Key<bool> ArtNetOutputUnicast{"artNetOutputUnicast", false};
constexpr Key<bool> DisableBlackMagicNativeDriver{"disableBlackMagicNativeDriver", false};

// ---- Crash reports
constexpr Key<bool> SendLogAtStartup{"send_log_at_startup", true};
// File name (no folder) of the last crash report mailed successfully.
constexpr Key<const char *> LastCrashLogFile{"lastCrashLogFile", ""};
// The report (then the log) whose mail has not reached the mail program yet:
// offered again at the next start.
constexpr EmptyKey<QStringList> PendingCrashLogFiles{"pendingCrashLogFiles"};

// ---- Preferences dialog
constexpr Key<bool> UseShowJockey{"useShowJockey", true};
constexpr Key<int> PreferencesDialogTab{"preferencesDialogTab", 0};
// One default for the dialog and the media alike, the size a composition renders
// at before the dialog was ever accepted; the ranges are the dialog's.
constexpr Key<int> QuartzWidth{"quartzWidth", 1024, 1, 9999};
constexpr Key<int> QuartzHeight{"quartzHeight", 1024, 1, 9999};
constexpr Key<int> QuartzFps{"quartzFps", 60, 1, 60};
constexpr Key<bool> DisableAudioPlayback{"disableAudioPlayback", false};
constexpr Key<bool> FullscreenFileopenAtStartup{"fullscreen_fileopen_at_startup", false};
constexpr Key<bool> MainWindowShowExtendedToolbar{"mainwindow/showextendedtoolbar", false};
constexpr Key<bool> SyphonPublish{"syphon_publish_2", false};
constexpr Key<bool> AutoSurfaceSwitch{"auto_surface_switch", false};
constexpr Key<bool> AlwaysShowFixtureGrid{"alwaysShowFixtureGrid", false};
// DMX channels count from 1, at start-up and after the preferences alike.
constexpr Key<int> DmxStartChannel{"dmxStartChannel", 1, 1, 512};
constexpr Key<bool> DmxFixtureActive{"dmxFixtureActive", false};
constexpr Key<bool> DmxAdvancedFixture{"dmxAdvancedFixture", false};

// ---- Output set-up kept as the operator's default
// Absent: the main window adds one default output.
constexpr EmptyKey<QVariantMap> OutputSetup{"outputSetup"};
// Absent, or a side outside the master panel's 1..99999: the stage keeps its
// size.
constexpr EmptyKey<QSize> StageRect{"stageRect", {1, 1}, {99999, 99999}};
constexpr Key<const char *> FileDialogLastDir{"filedialog/lastdir", "."};

// ---- Log
constexpr Key<bool> LogEnabled{"logenabled", false};
constexpr Key<bool> ConsoleLogEnabled{"consolelogenabled", false};
constexpr Key<bool> DebugMsgEnabled{"debugMsgEnabled", true};
constexpr Key<bool> WarningMsgEnabled{"warningMsgEnabled", true};
constexpr Key<bool> CriticalMsgEnabled{"criticalMsgEnabled", true};
constexpr Key<bool> FatalMsgEnabled{"fatalMsgEnabled", true};
constexpr Key<bool> LogMsgEnabled{"logMsgEnabled", true};
constexpr Key<bool> InfoMsgEnabled{"infoMsgEnabled", true};
constexpr Key<bool> CrashedCheckingRadeon{"crashedCheckingRadeon", false};

// ---- Document and drawing
constexpr Key<bool> ShowBasicGeometries{"showBasicGeometries", false};
// The master panel's slider: 0 to 400 %.
constexpr Key<double> AudioInputLevel{"audioInputLevel", 1.0, 0.0, 4.0};
// More lines than a stage draws smoothly; 100000 is fifty times the default.
constexpr Key<int> MaxLineCount{"maxLineCount", 2000, 1, 100000};
// Pixels, as the surface panel's slider offers them.
constexpr Key<double> LineWidth{"lineWidth", 25.0, 2.0, 100.0};
constexpr Key<int> LineStyle{"lineStyle", 0};
constexpr Key<bool> LineTextured{"lineTextured", false};
constexpr Key<double> LineBlur{"lineBlur", 0.25, 0.0, 1.0};

// ---- Main window
constexpr Key<bool> MainWindowNoSystemBackground{"mainwindow_nosystembackground", false};
constexpr Key<bool> EnableMediaPreview{"enableMediaPreview", true};
constexpr Key<bool> EnableScripting{"enableScripting", false};
constexpr Key<bool> OverlayEnabled{"overlayEnabled", false};
constexpr Key<bool> EnableAudioInUv{"enableAudioInUv", false};
constexpr EmptyKey<QByteArray> MainWindowGeometry{"mainwindow/geometry"};
constexpr EmptyKey<QByteArray> MainWindowState{"mainwindow/state"};
constexpr EmptyKey<QByteArray> SplitterViewState{"splitterview/state"};
constexpr EmptyKey<QByteArray> SurfaceTabSplitterState{"surfacetab/splitter/state"};
constexpr EmptyKey<QByteArray> MediaTabSplitterState{"mediatab/splitter/state"};
constexpr EmptyKey<QByteArray> OutputTabSplitterState{"outputtab/splitter/state"};
constexpr Key<bool> SplitterView0Visibility{"splitterview/view0/visibility", true};
constexpr Key<bool> SplitterView1Visibility{"splitterview/view1/visibility", true};
// The window's width before it folded: at most what an X window can be.
constexpr Key<int> CollapseWidth{"collapse_width", 1024, 1, 32767};
constexpr Key<bool> Collapse{"collapse", false};
constexpr EmptyKey<QStringList> RecentFiles{"recentFiles"};
constexpr Key<Qt::GlobalColor> BackgroundColor{"backgroundColor", Qt::gray};
constexpr Key<Qt::GlobalColor> UvBackgroundColor{"uvBackgroundColor", Qt::gray};
// Layers the DMX fixture follows (0: all); a universe holds 50 layers of ten
// channels after its first twenty.
constexpr Key<int> DmxLastLayer{"dmxLastLayer", 0, 0, 50};
constexpr Key<bool> UseSurfaceNamesAtExport{"use_surface_names_at_export", true};
constexpr Key<bool> HideCursorOnOutput{"hide_cursor_on_output", true};
constexpr Key<const char *> FileDialogLast3dMeshDir{"filedialog/last3dmeshdir", "."};

// ---- Stage editor
// The square of the snapping distance in view pixels (100: ten pixels), and the
// edge tolerance in view pixels: both up to a thousand pixels.
constexpr Key<int> SceneSqrtSnappingDistance{"scene/sqrtSnappingDistance", 100, 0, 1000000};
constexpr Key<int> SceneEdgeConstraintTolerance{"scene/edgeConstraintTolerance", 100, 0, 1000};
constexpr Key<bool> SceneUsePushAttrib{"scene/usePushAttrib", false};
constexpr Key<bool> LogFPS{"logFPS", false};
constexpr Key<bool> SlowUpdate{"slowupdate", false};

// ---- 3D handles
// Pixels on the screen: the radius, the vertices of each ring (three make the
// least ring) and the line widths.
constexpr Key<float> Handle3dRadius{"handle3d/radius", 100.0f, 1.0f, 10000.0f};
constexpr Key<int> Handle3dSubdivisions{"handle3d/subdivisions", 50, 3, 1000};
constexpr Key<float> Handle3dThickness{"handle3d/thickness", 1.0f, 0.1f, 100.0f};
constexpr Key<double> Handle3dThicknessSelected{"handle3d/thickness_selected", 3.0, 0.1, 100.0};
constexpr Key<int> Handle3dXAxisColorR{"handle3d/xAxisColorR", 255, 0, 255};
constexpr Key<int> Handle3dXAxisColorG{"handle3d/xAxisColorG", 0, 0, 255};
constexpr Key<int> Handle3dXAxisColorB{"handle3d/xAxisColorB", 0, 0, 255};
constexpr Key<bool> Handle3dShowAxis{"handle3d/showAxis", false};

// ---- Surfaces, 3D surfaces and controllers
constexpr Key<bool> Surface3DSlidersAlwaysVisible{"Surface3D/slidersAlwaysVisible", true};
constexpr Key<bool> ProjectMaskToMesh{"project_mask_to_mesh", false};
constexpr Key<bool> Surface3DDebugShadowMap{"Surface3D/debugShadowMap", false};
constexpr Key<bool> EnableBezierGrid{"enable_bezier_grid", true};
// The numbered parameter nodes of the selected composition: a thousand is far
// beyond the inputs a composition publishes; none for 0 or less.
constexpr Key<int> QuartzParameterNodeCount{
    "quartzParameterNodeCount", 20, std::numeric_limits<int>::lowest(), 1000};
constexpr Key<int> Surface3DProfileSelection{"Surface3D/profileSelection", 0};
constexpr Key<bool> RescaleSurface3DUvs{"RescaleSurface3DUvs", true};

// ---- Control mapping
constexpr EmptyKey<QString> LastMappedChannel{"lastMappedChannel"};
constexpr EmptyKey<QString> LastMappedDeviceType{"lastMappedDeviceType"};
// "lastMapped%1Channel" with the device type in place of %1.
QString lastMappedChannelKey(const QString &deviceType);

// ---- Fixtures, DMX and LED
constexpr EmptyKey<QString> FixtureLibraryDefaultFixture{"fixtureDefinitionLibrary/defaultFixture"};
constexpr Key<bool> FixtureLibraryShowAll{"fixtureDefinitionLibrary/showAll", false};
constexpr Key<bool> DmxBool50Percent{"dmxbool50percent", false};
constexpr Key<int> ArtNetOutputMaxFps{"artNetOutputMaxFps", 44};
constexpr Key<int> ArtNetOutputMinFps{"artNetOutputMinFps", 2};
constexpr Key<bool> ShowFixturesMonitor{"ShowFixturesMonitor", true};
constexpr EmptyKey<QByteArray> FixtureMonitorGeometry{"FixtureMonitorGeometry"};

// ---- Media, capture, scripting and export
constexpr Key<bool> SyphonShowSelf{"syphon_show_self", false};
// "cameraSetup/" followed by the camera's name; a map.
QString cameraSetupKey(const QString &cameraName);
constexpr Key<bool> CaptureLineShift{"capture_lineshift", true};
constexpr Key<const char *> Script{"script", ""};
constexpr Key<bool> AllowMiniKorExportToFolder{"allowMiniKorExportToFolder", false};

} // namespace SettingsKeys

// Reads the key from the store: its default when the key is absent, and its
// default with one LOG line naming the key when the stored value cannot be read
// as the key's type (a damaged file, a value of another type).
bool readSetting(const QSettings &settings, SettingsKeys::Key<bool> key);
int readSetting(const QSettings &settings, SettingsKeys::Key<int> key);
double readSetting(const QSettings &settings, SettingsKeys::Key<double> key);
float readSetting(const QSettings &settings, SettingsKeys::Key<float> key);
QString readSetting(const QSettings &settings, SettingsKeys::Key<const char *> key);
QColor readSetting(const QSettings &settings, SettingsKeys::Key<Qt::GlobalColor> key);
QDateTime readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QDateTime> key, const QDateTime &defaultValue);
QDateTime readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QDateTime> key);
QString readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QString> key);
QSize readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QSize> key);
QByteArray readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QByteArray> key);
QStringList readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QStringList> key);
QVariantMap readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QVariantMap> key);
QVariantList readSetting(const QSettings &settings, SettingsKeys::EmptyKey<QVariantList> key);

// The stored value of a key converted to the type id, or an invalid variant when
// the key is absent, holds nothing (the store writes an empty list so) or cannot
// be read as that type (then one LOG line). The building block of
// readSetting(), for keys built at run time.
QVariant readSettingValue(const QSettings &settings, const QString &key, int typeId);
