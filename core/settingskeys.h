#pragma once

#include <QtCore/QMetaType>
#include <QtCore/qnamespace.h>
#include <QtCore/QString>
#include <QtCore/QVariant>

class QByteArray;
class QColor;
class QDateTime;
class QSettings;
class QSize;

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
namespace SettingsKeys {

// A key with a default: bool, int, double, float, text (const char *, read as
// QString) or colour (Qt::GlobalColor, read as QColor).
template <typename T>
struct Key {
    const char *name;
    T defaultValue;
};

// A key read without a default: an absent key gives an empty value of its type
// (QString, QDateTime, QSize, QByteArray, QStringList, QVariantMap, QVariantList).
template <typename T>
struct EmptyKey {
    const char *name;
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
constexpr Key<int> OscAutoChannelLimit{"oscAutoChannelLimit", 4096};
constexpr EmptyKey<QVariantMap> MidiFeedbackDevices{"midiFeedbackDevices"};
constexpr EmptyKey<QVariantMap> ActiveMidiDevices{"activeMidiDevices"};
constexpr Key<bool> EnttecProKeepCurrentSettings{"enttecProKeepCurrentSettings", false};
constexpr Key<int> EnttecProDmxRate{"enttecProDmxRate", 40};
constexpr Key<int> EnttecProBreakTime{"enttecProBreakTime", 9};
constexpr Key<int> EnttecProAfterBreakTime{"enttecProAfterBreakTime", 1};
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
// at before the dialog was ever accepted.
constexpr Key<int> QuartzWidth{"quartzWidth", 1024};
constexpr Key<int> QuartzHeight{"quartzHeight", 1024};
constexpr Key<int> QuartzFps{"quartzFps", 60};
constexpr Key<bool> DisableAudioPlayback{"disableAudioPlayback", false};
constexpr Key<bool> FullscreenFileopenAtStartup{"fullscreen_fileopen_at_startup", false};
constexpr Key<bool> MainWindowShowExtendedToolbar{"mainwindow/showextendedtoolbar", false};
constexpr Key<bool> SyphonPublish{"syphon_publish_2", false};
constexpr Key<bool> AutoSurfaceSwitch{"auto_surface_switch", false};
constexpr Key<bool> AlwaysShowFixtureGrid{"alwaysShowFixtureGrid", false};
// DMX channels count from 1, at start-up and after the preferences alike.
constexpr Key<int> DmxStartChannel{"dmxStartChannel", 1};
constexpr Key<bool> DmxFixtureActive{"dmxFixtureActive", false};
constexpr Key<bool> DmxAdvancedFixture{"dmxAdvancedFixture", false};

// ---- Output set-up kept as the operator's default
// Absent: the main window adds one default output.
constexpr EmptyKey<QVariantMap> OutputSetup{"outputSetup"};
// Absent: the stage keeps its size.
constexpr EmptyKey<QSize> StageRect{"stageRect"};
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
constexpr Key<double> AudioInputLevel{"audioInputLevel", 1.0};
constexpr Key<int> MaxLineCount{"maxLineCount", 2000};
constexpr Key<double> LineWidth{"lineWidth", 25.0};
constexpr Key<int> LineStyle{"lineStyle", 0};
constexpr Key<bool> LineTextured{"lineTextured", false};
constexpr Key<double> LineBlur{"lineBlur", 0.25};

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
constexpr Key<int> CollapseWidth{"collapse_width", 1024};
constexpr Key<bool> Collapse{"collapse", false};
constexpr EmptyKey<QStringList> RecentFiles{"recentFiles"};
constexpr Key<Qt::GlobalColor> BackgroundColor{"backgroundColor", Qt::gray};
constexpr Key<Qt::GlobalColor> UvBackgroundColor{"uvBackgroundColor", Qt::gray};
constexpr Key<int> DmxLastLayer{"dmxLastLayer", 0};
constexpr Key<bool> UseSurfaceNamesAtExport{"use_surface_names_at_export", true};
constexpr Key<bool> HideCursorOnOutput{"hide_cursor_on_output", true};
constexpr Key<const char *> FileDialogLast3dMeshDir{"filedialog/last3dmeshdir", "."};

// ---- Stage editor
constexpr Key<int> SceneSqrtSnappingDistance{"scene/sqrtSnappingDistance", 100};
constexpr Key<int> SceneEdgeConstraintTolerance{"scene/edgeConstraintTolerance", 100};
constexpr Key<bool> SceneUsePushAttrib{"scene/usePushAttrib", false};
constexpr Key<bool> LogFPS{"logFPS", false};
constexpr Key<bool> SlowUpdate{"slowupdate", false};

// ---- 3D handles
constexpr Key<float> Handle3dRadius{"handle3d/radius", 100.0f};
constexpr Key<int> Handle3dSubdivisions{"handle3d/subdivisions", 50};
constexpr Key<float> Handle3dThickness{"handle3d/thickness", 1.0f};
constexpr Key<double> Handle3dThicknessSelected{"handle3d/thickness_selected", 3.0};
constexpr Key<int> Handle3dXAxisColorR{"handle3d/xAxisColorR", 255};
constexpr Key<int> Handle3dXAxisColorG{"handle3d/xAxisColorG", 0};
constexpr Key<int> Handle3dXAxisColorB{"handle3d/xAxisColorB", 0};
constexpr Key<bool> Handle3dShowAxis{"handle3d/showAxis", false};

// ---- Surfaces, 3D surfaces and controllers
constexpr Key<bool> Surface3DSlidersAlwaysVisible{"Surface3D/slidersAlwaysVisible", true};
constexpr Key<bool> ProjectMaskToMesh{"project_mask_to_mesh", false};
constexpr Key<bool> Surface3DDebugShadowMap{"Surface3D/debugShadowMap", false};
constexpr Key<bool> EnableBezierGrid{"enable_bezier_grid", true};
constexpr Key<int> QuartzParameterNodeCount{"quartzParameterNodeCount", 20};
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
