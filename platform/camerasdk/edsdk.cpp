/*
 * Implements a still-camera interface of reference-counted objects on top of libgphoto2, or on a
 * backend a test installs. Calls cast the handle, take the camera's mutex, check that its session
 * is open and hand over to the CameraObject virtuals. One Driver holds what they share: the
 * context, the open cameras and the event queue. Its event thread polls the open cameras, hands
 * queued events to their handlers through dispatch and looks for arrivals and departures about
 * once a second. EdsInitializeSDK has to come first and the last EdsTerminateSDK ends the thread,
 * the open sessions and the context, in that order.
 */
#include "platform/camerasdk/edsdk.h"

#include "platform/camerasdk/cameraobject.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-result.h>
#include <gphoto2/gphoto2-version.h>
#include <gphoto2/gphoto2-widget.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <thread>
#include <utility>

// Raised and lowered by the EdsObject constructor and destructor, so it counts the objects of
// every kind that exist now; liveObjects reports it.
std::atomic<int> EdsObject::s_live{0};

using namespace CameraSdk::detail;

namespace {

// An event on its way to the event thread. The source is only compared with what each open
// camera's source() returns, so it serves as an identity and is not followed as a pointer.
struct Posted {
    const void *source = nullptr;
    Event event;
};

// The driver: its users, the libgphoto2 context, the cameras whose session
// is open, the event queue and the event thread.
struct Driver {
    // Guards the fields from here down to stop. A camera's mutex may already be held when this one
    // is taken, as when setProperty calls post, so code holding this one must not go on to lock a
    // camera's mutex.
    std::mutex mutex;
    // Wakes the event thread before its pause is over: something was queued, a search was asked
    // for or the thread has to stop.
    std::condition_variable wake;
    // Signalled after each pass of the event thread; waitForEvents and EdsCloseSession wait on it.
    std::condition_variable handed;
    // EdsInitializeSDK calls not yet matched by EdsTerminateSDK. Going from 0 to 1 starts the
    // thread, and going back to 0 stops it.
    int users = 0;
    GPContext *context = nullptr;
    std::vector<std::string> searchFolders;
    Backend *backend = nullptr;
    // Each camera in here carries one reference of the driver's own, taken by EdsOpenSession and
    // dropped by whoever removes it from the list.
    std::vector<CameraObject *> open;
    std::deque<Posted> queue;
    // Running totals of requests made and requests finished. They are compared, not reset, so a
    // waiter notes posted and waits until delivered has reached that number.
    unsigned long long posted = 0;
    unsigned long long delivered = 0;
    // The cameras the event thread holds for its current pass.
    std::vector<CameraObject *> passing;
    bool detectNow = false;
    // False until one look has filled ports. While it is false, a camera that is found is noted
    // but not announced.
    bool baselineKnown = false;
    // Ports seen by the last look. Each search makes new camera objects, so the port and not the
    // object tells whether a camera was there before.
    std::set<std::string> ports;
    std::thread thread;
    bool stop = false;

    // libgphoto2's drivers, loaded once for the process (loading them is
    // most of a camera search's time).
    std::mutex abilitiesMutex;
    // Loaded at the first need and kept even after EdsTerminateSDK, so a later start does not load
    // it again.
    CameraAbilitiesList *abilities = nullptr;

    // The camera-added handler, changed and called under addedMutex.
    std::mutex addedMutex;
    EdsCameraAddedHandler added = nullptr;
    EdsVoid *addedContext = nullptr;
};

Driver &driver()
{
    // Allocated once and not deleted, so its mutexes and thread object are not destroyed during
    // process exit while something may still use them.
    static Driver *d = new Driver;
    return *d;
}

EdsError fromGphoto(int result);

GPContext *context()
{
    return driver().context;
}

// Null when they cannot be loaded.
CameraAbilitiesList *abilitiesList(int *result)
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.abilitiesMutex);
    *result = GP_OK;
    // A list that could not be loaded is freed and set back to null, so the next call tries again
    // instead of using a half-filled one. The caller gets the reason through result.
    if (!d.abilities) {
        *result = gp_abilities_list_new(&d.abilities);
        if (*result >= GP_OK)
            *result = gp_abilities_list_load(d.abilities, d.context);
        if (*result < GP_OK && d.abilities) {
            gp_abilities_list_free(d.abilities);
            d.abilities = nullptr;
        }
    }
    return d.abilities;
}

// Hands one event to the matching handler of one camera, and drops it when the session is closed
// or no handler is set. handlerMutex is taken before the camera's mutex, and code that needs both
// has to keep that order.
void dispatch(CameraObject *camera, const Event &event)
{
    std::lock_guard<std::mutex> handlers(camera->handlerMutex);
    {
        // Held for the check only. The handler runs without the camera's mutex, so it can call
        // functions that take it, such as EdsDownload on the item it is given.
        std::lock_guard<std::mutex> lock(camera->mutex);
        if (!camera->isOpen())
            return;
    }
    switch (event.kind) {
    case Event::Object:
        if (camera->objectHandler) {
            // The item is made only when there is a handler to take it, and the reference is
            // dropped right after the call. A handler that wants the item for longer has to retain
            // it.
            EdsBaseRef item = event.hasItem ? new ItemObject(camera, event.folder, event.name, false) : nullptr;
            camera->objectHandler(event.event, item, camera->objectContext);
            EdsRelease(item);
        }
        break;
    case Event::Property:
        if (camera->propertyHandler)
            camera->propertyHandler(event.event, event.value, event.parameter, camera->propertyContext);
        break;
    case Event::State:
        if (camera->stateHandler)
            camera->stateHandler(event.event, event.value, camera->stateContext);
        break;
    case Event::CameraAdded:
        break;
    }
}

void callCameraAdded()
{
    Driver &d = driver();
    // Held while the handler runs, so EdsSetCameraAddedHandler cannot return while the handler it
    // replaces is still at work.
    std::lock_guard<std::mutex> lock(d.addedMutex);
    if (d.added)
        d.added(d.addedContext);
}

// The cameras now: a new port calls the camera-added handler, an open camera
// whose port went away gets the shutdown event. The first look only notes
// what is there.
void detect(std::vector<CameraObject *> &open)
{
    EdsCameraListRef list = nullptr;
    // EdsGetCameraList hands out a list even when the search fails, so it is released here too;
    // releasing null does nothing. ports stays as it was, and a failed search therefore does not
    // count as every camera being unplugged.
    if (EdsGetCameraList(&list) != EDS_ERR_OK) {
        EdsRelease(list);
        return;
    }
    std::set<std::string> ports;
    EdsUInt32 count = 0;
    EdsGetChildCount(list, &count);
    for (EdsUInt32 i = 0; i < count; ++i) {
        EdsBaseRef camera = nullptr;
        // The cast needs no check, since the children of a camera list are cameras. The child
        // comes with its own reference, released once its port is noted.
        if (EdsGetChildAtIndex(list, EdsInt32(i), &camera) == EDS_ERR_OK)
            ports.insert(static_cast<CameraObject *>(camera)->port);
        EdsRelease(camera);
    }
    EdsRelease(list);

    Driver &d = driver();
    bool arrived = false;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // If ports held A and B and this look finds B and C, then C is new and arrived becomes
        // true. The missing A matters only to the loop over the open cameras.
        if (d.baselineKnown) {
            for (const std::string &port : ports)
                arrived = arrived || !d.ports.count(port);
        }
        // Stored before any handler runs and with the mutex released afterwards, since the
        // handlers called further down may use functions that lock it.
        d.ports = ports;
        d.baselineKnown = true;
    }
    for (CameraObject *camera : open) {
        // The flag makes the shutdown a single event, though the port stays missing in every later
        // look. EdsOpenSession clears it when the object is opened again.
        if (!camera->gone && !ports.count(camera->port)) {
            camera->gone = true;
            Event shutdown;
            shutdown.kind = Event::State;
            shutdown.event = kEdsStateEvent_Shutdown;
            dispatch(camera, shutdown);
        }
    }
    // One call per look, however many ports are new; the handler gets no camera and has to ask for
    // the list itself.
    if (arrived)
        callCameraAdded();
}

void eventThread()
{
    Driver &d = driver();
    // Two seconds in the past, so that the first pass already meets the one-second condition and
    // looks for cameras.
    auto lastDetect = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    std::unique_lock<std::mutex> lock(d.mutex);
    while (!d.stop) {
        // Open cameras report their events only when polled, so the thread comes round after 20 ms
        // at most instead of 200 ms.
        const auto pause = d.open.empty() ? std::chrono::milliseconds(200) : std::chrono::milliseconds(20);
        d.wake.wait_for(lock, pause, [&] { return d.stop || !d.queue.empty() || d.detectNow; });
        // Events still queued at a stop are not handed on; EdsTerminateSDK clears them after
        // joining the thread.
        if (d.stop)
            break;
        std::deque<Posted> queue;
        queue.swap(d.queue);
        // Taken in the same locked stretch as the queue, so it covers exactly the requests this
        // pass handles. With posted at 7 here and an eighth event arriving during the pass,
        // delivered becomes 7 and the eighth belongs to the next pass.
        const unsigned long long taken = d.posted;
        const bool detectNow = d.detectNow;
        d.detectNow = false;
        // The pass works on a copy with its own references: a session may be closed meanwhile and
        // its camera released, but the objects live until the pass is over.
        std::vector<CameraObject *> open = d.open;
        for (CameraObject *camera : open)
            EdsRetain(camera);
        // Tells EdsCloseSession which cameras this pass may still touch.
        d.passing = open;
        // The mutex is free while cameras are polled and handlers run, as both may take long and
        // lead back to functions that lock it.
        lock.unlock();

        // A handler that throws loses its event, not the thread.
        try {
            // Polled events go out before the queued ones of the same pass, since poll dispatches
            // them itself.
            for (CameraObject *camera : open)
                camera->poll();
            for (const Posted &posted : queue) {
                if (posted.event.kind == Event::CameraAdded) {
                    callCameraAdded();
                    continue;
                }
                // More than one open object can stand for the same camera, and each of them gets
                // the event. With no open session on that source the event is dropped.
                for (CameraObject *camera : open) {
                    if (camera->source() == posted.source)
                        dispatch(camera, posted.event);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (detectNow || now - lastDetect >= std::chrono::seconds(1)) {
                // Set before the search, so that one that throws is not repeated on the next pass
                // but waits for its second.
                lastDetect = now;
                detect(open);
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Camera event thread: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Camera event thread: unknown exception\n");
        }
        for (CameraObject *camera : open)
            EdsRelease(camera);

        lock.lock();
        d.passing.clear();
        // Raised only after the handlers have returned and the extra references are dropped, so a
        // waiter that sees its number reached knows the pass is complete.
        d.delivered = std::max(d.delivered, taken);
        d.handed.notify_all();
    }
}

// ---- libgphoto2 ----

// How a camera setting reads as a property.
enum class Reading { Text, Time, Percent, ImageQuality, AEMode, AFMode, Tv };

// One row ties a property to the setting it comes from. names holds up to two spellings, tried in
// order, with null where there is no second.
struct ConfigProperty {
    EdsPropertyID id;
    Reading reading;
    const char *names[2];
};

// The properties read from the camera's settings, by the settings' names in
// libgphoto2's drivers (the first one the camera has).
const ConfigProperty ConfigProperties[] = {
    {kEdsPropID_ProductName, Reading::Text, {"cameramodel", "model"}},
    {kEdsPropID_BodyIDEx, Reading::Text, {"serialnumber", nullptr}},
    {kEdsPropID_OwnerName, Reading::Text, {"ownername", nullptr}},
    {kEdsPropID_MakerName, Reading::Text, {"manufacturer", nullptr}},
    {kEdsPropID_DateTime, Reading::Time, {"datetime", nullptr}},
    {kEdsPropID_FirmwareVersion, Reading::Text, {"deviceversion", nullptr}},
    {kEdsPropID_BatteryLevel, Reading::Percent, {"batterylevel", nullptr}},
    {kEdsPropID_ImageQuality, Reading::ImageQuality, {"imageformat", "imagequality"}},
    {kEdsPropID_Artist, Reading::Text, {"artist", nullptr}},
    {kEdsPropID_Copyright, Reading::Text, {"copyright", nullptr}},
    {kEdsPropID_AEMode, Reading::AEMode, {"autoexposuremode", "expprogram"}},
    {kEdsPropID_AFMode, Reading::AFMode, {"focusmode", nullptr}},
    {kEdsPropID_Tv, Reading::Tv, {"shutterspeed", nullptr}},
};

// Image quality: the primary picture type in bits 20-23 and the secondary
// one in bits 4-7 (1 JPEG, 6 raw, 0 none), as the camera's own codes.
constexpr EdsUInt32 QualityJpeg = 0x0013FF0F;
constexpr EdsUInt32 QualityRaw = 0x0064FF0F;
// Here bits 20-23 hold 6 and bits 4-7 hold 1, so raw with a JPEG beside it. In QualityRaw the same
// places hold 6 and 0, in QualityJpeg 1 and 0.
constexpr EdsUInt32 QualityRawJpeg = 0x00640013;
// Stands for a text that readSetting could not make sense of; the property is then still
// delivered, with this value.
constexpr EdsUInt32 UnknownValue = 0xFFFFFFFFu;

// A search for a part of the text that ignores case: "fine" is found in "Superfine". The word
// itself has to be passed in lower case, because only the text is converted.
bool containsWord(const std::string &text, const char *word)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

// Turns the text of a camera setting into the number the property carries. Text and Time values
// are handled by the caller and do not belong here; they fall through to UnknownValue.
EdsUInt32 readSetting(Reading reading, const std::string &text)
{
    switch (reading) {
    case Reading::Percent:
        // Reading stops at the first character that is no digit, so "75%" gives 75, and a text
        // without a leading number gives 0.
        return EdsUInt32(std::strtoul(text.c_str(), nullptr, 10));
    case Reading::ImageQuality: {
        const bool raw = containsWord(text, "raw") || containsWord(text, "cr2") || containsWord(text, "cr3");
        // The size and quality words count as JPEG even when the format is not named. "RAW + Large
        // Fine" is thus raw with JPEG, plain "RAW" is raw alone, and a text with none of the words
        // reads as JPEG.
        const bool jpeg = containsWord(text, "jpeg") || containsWord(text, "fine") || containsWord(text, "normal")
            || containsWord(text, "large") || containsWord(text, "medium") || containsWord(text, "small");
        return raw ? (jpeg ? QualityRawJpeg : QualityRaw) : QualityJpeg;
    }
    // The one- and two-letter names are compared whole and with their case, since a search for "m"
    // or "a" would hit nearly any text. Longer names may appear anywhere in it.
    case Reading::AEMode:
        // Program 0, shutter priority 1, aperture priority 2, manual 3, bulb 4.
        if (text == "M" || containsWord(text, "manual"))
            return 3;
        if (text == "P" || containsWord(text, "program"))
            return 0;
        if (text == "Tv" || text == "S" || containsWord(text, "shutter"))
            return 1;
        if (text == "Av" || text == "A" || containsWord(text, "aperture"))
            return 2;
        if (containsWord(text, "bulb"))
            return 4;
        return UnknownValue;
    case Reading::AFMode:
        // Manual focus 3, one shot 0.
        return containsWord(text, "manual") || text == "MF" ? 3 : 0;
    case Reading::Tv: {
        // Eight steps per stop, 1 s being 0x38: 1/60 s is 0x68.
        if (containsWord(text, "bulb"))
            return 0x0C;
        double seconds = 0;
        // Both "1/4" and "0.25" come out as 0.25 seconds. A denominator of 0 or a text without a
        // number leaves 0, which is then reported as unknown.
        const std::size_t slash = text.find('/');
        if (slash != std::string::npos) {
            const double denominator = std::strtod(text.c_str() + slash + 1, nullptr);
            seconds = denominator > 0 ? std::strtod(text.c_str(), nullptr) / denominator : 0;
        } else {
            seconds = std::strtod(text.c_str(), nullptr);
        }
        if (!(seconds > 0))
            return UnknownValue;
        const long code = 0x38 + std::lround(8 * std::log2(1 / seconds));
        return EdsUInt32(std::clamp(code, 0x10L, 0xA0L));
    }
    case Reading::Text:
    case Reading::Time:
        break;
    }
    return UnknownValue;
}

// Stores the value in the machine's own byte order, the form in which callers copy it back into an
// EdsUInt32.
void putUInt32(std::vector<unsigned char> *bytes, EdsUInt32 value)
{
    bytes->resize(sizeof value);
    std::memcpy(bytes->data(), &value, sizeof value);
}

// A camera driven by libgphoto2. gp is non-null exactly while a session is open, so isOpen only
// looks at it, and the driver calls pass gp on without a test because their callers have checked
// isOpen under the mutex. setProperty takes only values kept in this object; no camera setting is
// written.
struct GphotoCamera : CameraObject {
    ~GphotoCamera() override { close(); }
    const void *source() const override { return this; }
    bool isOpen() const override { return gp != nullptr; }

    EdsError open() override
    {
        // Missing before EdsInitializeSDK and after the last EdsTerminateSDK, when no camera can
        // be opened.
        GPContext *ctx = context();
        if (!ctx)
            return EDS_ERR_INVALID_FN_CALL;
        // The camera found by the search: its driver by model, its port by path.
        GPPortInfoList *ports = nullptr;
        Camera *camera = nullptr;
        int result = GP_OK;
        CameraAbilitiesList *abilities = abilitiesList(&result);
        // From here on result carries the first error through the chain: every later step is
        // skipped once it is negative. The lookups return an index on success, which is why
        // success is tested as at least GP_OK and not as equal to it.
        const int modelIndex = result >= GP_OK ? gp_abilities_list_lookup_model(abilities, model.c_str()) : result;
        CameraAbilities modelAbilities;
        result = modelIndex;
        if (result >= GP_OK)
            result = gp_abilities_list_get_abilities(abilities, modelIndex, &modelAbilities);
        if (result >= GP_OK)
            result = gp_port_info_list_new(&ports);
        if (result >= GP_OK)
            result = gp_port_info_list_load(ports);
        const int portIndex = result >= GP_OK ? gp_port_info_list_lookup_path(ports, port.c_str()) : result;
        GPPortInfo portInfo;
        result = portIndex;
        if (result >= GP_OK)
            result = gp_port_info_list_get_info(ports, portIndex, &portInfo);
        if (result >= GP_OK)
            result = gp_camera_new(&camera);
        if (result >= GP_OK)
            result = gp_camera_set_abilities(camera, modelAbilities);
        if (result >= GP_OK)
            result = gp_camera_set_port_info(camera, portInfo);
        if (result >= GP_OK)
            result = gp_camera_init(camera, ctx);
        if (result >= GP_OK) {
            // gp is set only after gp_camera_init has worked. On any earlier failure the camera
            // made here is given up and the object still counts as closed.
            gp = camera;
            // Every new session tries the camera's events again, whatever the last one found.
            eventsUnsupported = false;
        } else if (camera) {
            gp_camera_unref(camera);
        }
        if (ports)
            gp_port_info_list_free(ports);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    void close() override
    {
        // Nothing happens when already closed, so the destructor can call this after a normal
        // close. The exit call still uses the context, so sessions have to end before the context
        // is released.
        if (gp) {
            gp_camera_exit(gp, context());
            gp_camera_unref(gp);
            gp = nullptr;
        }
    }

    EdsError list(const std::string &folder, std::vector<std::string> *folders,
                  std::vector<std::string> *files) override
    {
        CameraList *names = nullptr;
        int result = gp_list_new(&names);
        // Folders in the first pass and files in the second, reusing one list. An error ends both
        // loops; the caller gets the code, and names found up to then may already be in the
        // vectors.
        for (int pass = 0; pass < 2 && result >= GP_OK; ++pass) {
            gp_list_reset(names);
            result = pass == 0 ? gp_camera_folder_list_folders(gp, folder.c_str(), names, context())
                               : gp_camera_folder_list_files(gp, folder.c_str(), names, context());
            for (int i = 0; result >= GP_OK && i < gp_list_count(names); ++i) {
                const char *entry = nullptr;
                // An entry without a name is kept as an empty string, so the number of entries
                // matches what the camera reported.
                gp_list_get_name(names, i, &entry);
                (pass == 0 ? folders : files)->push_back(entry ? entry : "");
            }
        }
        if (names)
            gp_list_free(names);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    EdsError fileSize(const std::string &folder, const std::string &name, EdsUInt64 *size) override
    {
        // Camera drivers mark which fields they filled in. Without the size mark the size is given
        // as 0, which then means unknown as well as empty.
        CameraFileInfo info;
        const int result = gp_camera_file_get_info(gp, folder.c_str(), name.c_str(), &info, context());
        if (result < GP_OK)
            return fromGphoto(result);
        *size = (info.file.fields & GP_FILE_INFO_SIZE) ? info.file.size : 0;
        return EDS_ERR_OK;
    }
    EdsError fileGet(const std::string &folder, const std::string &name, std::vector<unsigned char> *bytes) override
    {
        CameraFile *file = nullptr;
        int result = gp_file_new(&file);
        if (result >= GP_OK)
            result = gp_camera_file_get(gp, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, context());
        // take releases the file whether or not the download worked, so no path here frees it
        // again.
        result = take(file, result, bytes);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    EdsError fileDelete(const std::string &folder, const std::string &name) override
    {
        const int result = gp_camera_file_delete(gp, folder.c_str(), name.c_str(), context());
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }

    EdsError property(EdsPropertyID id, EdsDataType *type, std::vector<unsigned char> *bytes) override
    {
        // Kept here: the driver downloads every picture to the host, and
        // the live view is pulled frame by frame.
        if (id == kEdsPropID_SaveTo || id == kEdsPropID_Evf_Mode || id == kEdsPropID_Evf_OutputDevice) {
            *type = kEdsDataType_UInt32;
            putUInt32(bytes, id == kEdsPropID_SaveTo ? saveTo : id == kEdsPropID_Evf_Mode ? evfMode : evfOutput);
            return EDS_ERR_OK;
        }
        const ConfigProperty *entry = nullptr;
        for (const ConfigProperty &candidate : ConfigProperties) {
            if (candidate.id == id)
                entry = &candidate;
        }
        // The property has no row in the table, so the camera is not asked at all.
        if (!entry)
            return EDS_ERR_PROPERTIES_UNAVAILABLE;
        CameraWidget *widget = nullptr;
        int result = GP_ERROR;
        // The second name is tried only if the first one failed: the image quality comes from
        // "imageformat", or from "imagequality" on cameras without that setting.
        for (const char *name : entry->names) {
            if (name && result < GP_OK)
                result = gp_camera_get_single_config(gp, name, &widget, context());
        }
        if (result < GP_OK)
            return EDS_ERR_PROPERTIES_UNAVAILABLE;
        CameraWidgetType widgetType;
        gp_widget_get_type(widget, &widgetType);
        EdsError error = EDS_ERR_OK;
        if (entry->reading == Reading::Time) {
            int seconds = 0;
            // The type is checked before the value is read, because gp_widget_get_value writes an
            // int for a date, a pointer for texts and other types for other widgets.
            if (widgetType == GP_WIDGET_DATE && gp_widget_get_value(widget, &seconds) >= GP_OK) {
                const std::time_t when = seconds;
                std::tm local {};
                localtime_r(&when, &local);
                // The fields count as in struct tm, from year 1900 and month 0: 124 and 0 become
                // 2024 and 1. The time is broken down in the host's time zone.
                const EdsTime time = {EdsUInt32(local.tm_year + 1900), EdsUInt32(local.tm_mon + 1),
                                      EdsUInt32(local.tm_mday), EdsUInt32(local.tm_hour),
                                      EdsUInt32(local.tm_min), EdsUInt32(local.tm_sec), 0};
                *type = kEdsDataType_Time;
                bytes->resize(sizeof time);
                std::memcpy(bytes->data(), &time, sizeof time);
            } else {
                error = EDS_ERR_PROPERTIES_UNAVAILABLE;
            }
        } else {
            const char *text = nullptr;
            // These three widget types hold a string. It belongs to the widget, so its content is
            // copied or read before gp_widget_free.
            if ((widgetType == GP_WIDGET_TEXT || widgetType == GP_WIDGET_RADIO || widgetType == GP_WIDGET_MENU)
                && gp_widget_get_value(widget, &text) >= GP_OK && text) {
                if (entry->reading == Reading::Text) {
                    *type = kEdsDataType_String;
                    // The closing zero is part of the value: a name of 5 letters is 6 bytes long,
                    // and EdsGetPropertySize reports 6.
                    bytes->assign(text, text + std::strlen(text) + 1);
                } else {
                    *type = kEdsDataType_UInt32;
                    putUInt32(bytes, readSetting(entry->reading, text));
                }
            } else {
                error = EDS_ERR_PROPERTIES_UNAVAILABLE;
            }
        }
        gp_widget_free(widget);
        return error;
    }
    EdsError setProperty(EdsPropertyID id, EdsUInt32 value) override
    {
        if (id == kEdsPropID_SaveTo)
            saveTo = value;
        else if (id == kEdsPropID_Evf_Mode)
            evfMode = value;
        else if (id == kEdsPropID_Evf_OutputDevice)
            evfOutput = value;
        else
            return EDS_ERR_NOT_SUPPORTED;
        // The caller holds the camera's mutex, so the handler is not called from here. The event
        // is queued and the event thread delivers it, possibly after this call has returned.
        Event changed;
        changed.kind = Event::Property;
        changed.event = kEdsPropertyEvent_PropertyChanged;
        changed.value = id;
        post(this, changed);
        return EDS_ERR_OK;
    }
    EdsError propertyDesc(EdsPropertyID id, EdsPropertyDesc *desc) override
    {
        EdsDataType type = 0;
        std::vector<unsigned char> bytes;
        // The value is read just to learn whether the camera has the property, and is then thrown
        // away. Beyond access the description keeps the zeros the caller put there.
        const EdsError error = property(id, &type, &bytes);
        if (error == EDS_ERR_OK)
            desc->access = 1;
        return error;
    }
    EdsError command(EdsUInt32 command, EdsInt32) override
    {
        if (command != kEdsCameraCommand_TakePicture)
            return EDS_ERR_NOT_SUPPORTED;
        // This starts the exposure without waiting for the picture. The new file shows up later as
        // an event in poll, which turns it into a transfer request.
        const int result = gp_camera_trigger_capture(gp, context());
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    EdsError statusCommand(EdsUInt32 command, EdsInt32) override
    {
        // The driver locks the camera's controls itself while it talks to it.
        return command <= kEdsCameraStatusCommand_UIUnLock ? EDS_ERR_OK : EDS_ERR_NOT_SUPPORTED;
    }
    EdsError preview(std::vector<unsigned char> *bytes) override
    {
        // Works like fileGet, with a live-view picture in place of a stored file.
        CameraFile *file = nullptr;
        int result = gp_file_new(&file);
        if (result >= GP_OK)
            result = gp_camera_capture_preview(gp, file, context());
        result = take(file, result, bytes);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }

    // New files become transfer requests, each with its file.
    void poll() override
    {
        // Events are gathered under the mutex and dispatched after it is released: dispatch locks
        // the same mutex itself, and after handlerMutex.
        std::vector<Event> events;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The limit of 16 rounds, each asking for a wait of 10 ms, keeps a busy camera from
            // holding the mutex and the event thread for good. What is left is picked up in the
            // next pass.
            for (int i = 0; gp && !eventsUnsupported && i < 16; ++i) {
                CameraEventType type = GP_EVENT_TIMEOUT;
                void *data = nullptr;
                const int result = gp_camera_wait_for_event(gp, 10, &type, &data, context());
                if (result < GP_OK) {
                    // A camera that has no events is not asked again in this session. After any
                    // other error the next pass tries once more.
                    eventsUnsupported = result == GP_ERROR_NOT_SUPPORTED;
                    break;
                }
                if (type == GP_EVENT_FILE_ADDED && data) {
                    const auto *path = static_cast<const CameraFilePath *>(data);
                    Event added;
                    added.event = kEdsObjectEvent_DirItemRequestTransfer;
                    added.hasItem = true;
                    added.folder = path->folder;
                    added.name = path->name;
                    events.push_back(added);
                }
                // The event's data was allocated by libgphoto2 for the caller to free. Folder and
                // name have been copied into the event by now, and freeing null is allowed.
                std::free(data);
                if (type == GP_EVENT_TIMEOUT)
                    break;
            }
        }
        for (const Event &event : events)
            dispatch(this, event);
    }

    // Copies a file's content into bytes and gives up the caller's reference to it in every case.
    // A result that is already an error is passed through with bytes untouched, and file may be
    // null when it could not be created.
    static int take(CameraFile *file, int result, std::vector<unsigned char> *bytes)
    {
        const char *data = nullptr;
        unsigned long length = 0;
        if (result >= GP_OK)
            result = gp_file_get_data_and_size(file, &data, &length);
        // The data belongs to the file and goes away with it, hence the copy. assign replaces the
        // old content, so a reused buffer holds only the newest file.
        if (result >= GP_OK)
            bytes->assign(data, data + (data ? length : 0));
        if (file)
            gp_file_unref(file);
        return result;
    }

    Camera *gp = nullptr;
    bool eventsUnsupported = false;
    EdsUInt32 saveTo = 1;
    EdsUInt32 evfMode = 0;
    EdsUInt32 evfOutput = 0;
};

struct GphotoBackend : Backend {
    // Searches the ports and adds one closed camera object for each camera found. It reads the
    // search folders and the context without locking, so the caller has to hold the driver's
    // mutex, as EdsGetCameraList does.
    EdsError detect(std::vector<CameraObject *> *cameras) override
    {
        Driver &d = driver();
        GPPortInfoList *ports = nullptr;
        CameraAbilitiesList *abilities = nullptr;
        CameraList *found = nullptr;
        int result = gp_port_info_list_new(&ports);
        if (result >= GP_OK)
            result = gp_port_info_list_load(ports);
        // A search folder is matched by the disk ports' generic entry, which
        // adds a port of that path to the list.
        for (const std::string &folder : d.searchFolders) {
            if (result >= GP_OK)
                gp_port_info_list_lookup_path(ports, ("disk:" + folder).c_str());
        }
        if (result >= GP_OK)
            abilities = abilitiesList(&result);
        if (result >= GP_OK)
            result = gp_list_new(&found);
        if (result >= GP_OK)
            result = gp_abilities_list_detect(abilities, ports, found, d.context);
        if (result >= GP_OK) {
            for (int i = 0; i < gp_list_count(found); ++i) {
                const char *model = nullptr;
                const char *port = nullptr;
                gp_list_get_name(found, i, &model);
                gp_list_get_value(found, i, &port);
                // The generic disk entry is a pattern, not a camera.
                if (!model || !port || std::strcmp(port, "^disk:") == 0)
                    continue;
                // The object starts with one reference, which passes to whoever owns the vector.
                // It remembers only model and port, and open looks both up again later.
                auto *camera = new GphotoCamera;
                camera->model = model;
                camera->port = port;
                cameras->push_back(camera);
            }
        }
        if (found)
            gp_list_free(found);
        if (ports)
            gp_port_info_list_free(ports);
        return result >= GP_OK ? EDS_ERR_OK : fromGphoto(result);
    }
    const char *version() const override
    {
        const char **text = gp_library_version(GP_VERSION_SHORT);
        return text && text[0] ? text[0] : "";
    }
};

// Kept for the life of the process, like the driver, so references to it stay valid.
GphotoBackend &gphoto()
{
    static GphotoBackend *backend = new GphotoBackend;
    return *backend;
}

// The one place that chooses between a test's backend and libgphoto2. To be called with the
// driver's mutex held, since setBackend may change the choice.
Backend &backend()
{
    Driver &d = driver();
    return d.backend ? *d.backend : gphoto();
}

// A growing buffer in memory that downloads and live-view pictures are written to, read through
// EdsGetLength and EdsGetPointer.
struct StreamObject : EdsObject {
    std::vector<unsigned char> bytes;
};

// Ties live-view pictures to the stream they are written into. It holds a reference, so the stream
// survives even if the caller releases its own first.
struct EvfImageObject : EdsObject {
    explicit EvfImageObject(StreamObject *target) : stream(target) { EdsRetain(stream); }
    ~EvfImageObject() override { EdsRelease(stream); }
    StreamObject *stream;
};

// The result of one search. It owns one reference to each camera and drops it when the list goes;
// a camera that someone else has retained lives on.
struct CameraListObject : EdsObject {
    ~CameraListObject() override
    {
        for (EdsBaseRef camera : cameras)
            EdsRelease(camera);
    }
    EdsError childCount(EdsUInt32 *count) override
    {
        *count = EdsUInt32(cameras.size());
        return EDS_ERR_OK;
    }
    EdsError childAt(EdsInt32 index, EdsBaseRef *child) override
    {
        *child = nullptr;
        if (index < 0 || size_t(index) >= cameras.size())
            return EDS_ERR_INVALID_INDEX;
        // The caller gets a reference of its own and has to release it, independently of the list.
        EdsRetain(cameras[size_t(index)]);
        *child = cameras[size_t(index)];
        return EDS_ERR_OK;
    }
    std::vector<CameraObject *> cameras;
};

// gphoto2's results as the interface's codes.
EdsError fromGphoto(int result)
{
    // Only failures belong here. A positive result, such as an index or a count, would land in the
    // default branch as an internal error, so callers test for at least GP_OK first.
    switch (result) {
    case GP_OK:
        return EDS_ERR_OK;
    case GP_ERROR_NOT_SUPPORTED:
        return EDS_ERR_NOT_SUPPORTED;
    case GP_ERROR_NO_MEMORY:
        return EDS_ERR_MEM_ALLOC_FAILED;
    case GP_ERROR_BAD_PARAMETERS:
        return EDS_ERR_INVALID_PARAMETER;
    // All three transfer errors are told as a lost connection, without saying whether reading or
    // writing failed.
    case GP_ERROR_IO:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
        return EDS_ERR_COMM_DISCONNECTED;
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_CAMERA_BUSY:
        return EDS_ERR_DEVICE_BUSY;
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_IO_USB_FIND:
        return EDS_ERR_DEVICE_NOT_FOUND;
    case GP_ERROR_FILE_NOT_FOUND:
        return EDS_ERR_FILE_NOT_FOUND;
    case GP_ERROR_DIRECTORY_NOT_FOUND:
        return EDS_ERR_DIR_NOT_FOUND;
    case GP_ERROR_TIMEOUT:
        return EDS_ERR_WAIT_TIMEOUT_ERROR;
    case GP_ERROR_CANCEL:
        return EDS_ERR_OPERATION_CANCELLED;
    default:
        return EDS_ERR_INTERNAL_ERROR;
    }
}

// Null for a null handle and for an object of another kind, which callers report as an invalid
// handle.
CameraObject *cameraOf(EdsBaseRef ref)
{
    return dynamic_cast<CameraObject *>(ref);
}

} // namespace

namespace CameraSdk {
namespace detail {

EdsError CameraObject::childCount(EdsUInt32 *count)
{
    // A camera has a single child, the root folder of its card, and has it only while its session
    // is open.
    std::lock_guard<std::mutex> lock(mutex);
    *count = isOpen() ? 1 : 0;
    if (!isOpen())
        return EDS_ERR_SESSION_NOT_OPEN;
    return scripted("EdsGetChildCount");
}

EdsError CameraObject::childAt(EdsInt32 index, EdsBaseRef *child)
{
    *child = nullptr;
    {
        // Released before the item is built: making an ItemObject asks nothing of the camera and
        // only raises its reference count.
        std::lock_guard<std::mutex> lock(mutex);
        if (!isOpen())
            return EDS_ERR_SESSION_NOT_OPEN;
    }
    if (index != 0)
        return EDS_ERR_INVALID_INDEX;
    // The card's root.
    *child = new ItemObject(this, "/", "", true);
    return EDS_ERR_OK;
}

// An item keeps its camera alive, so it stays usable as a handle after the caller has released the
// camera. Once the session is closed, calls on it report that instead.
ItemObject::ItemObject(CameraObject *owner, std::string parentFolder, std::string itemName, bool folderItem)
    : camera(owner), folder(std::move(parentFolder)), name(std::move(itemName)), isFolder(folderItem)
{
    EdsRetain(camera);
}

ItemObject::~ItemObject()
{
    EdsRelease(camera);
}

// The root has an empty name, so its path is the folder "/" itself. "DCIM" in "/" gives "/DCIM"
// without a doubled slash, and "100" in "/DCIM" gives "/DCIM/100".
std::string ItemObject::path() const
{
    if (name.empty())
        return folder;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

EdsError ItemObject::childCount(EdsUInt32 *count)
{
    *count = 0;
    // A file has no children, which is an answer and not an error.
    if (!isFolder)
        return EDS_ERR_OK;
    std::vector<std::string> folders, files;
    std::lock_guard<std::mutex> lock(camera->mutex);
    if (!camera->isOpen())
        return EDS_ERR_SESSION_NOT_OPEN;
    // The camera is listed afresh for each count, with its mutex held for the whole transfer.
    const EdsError error = camera->list(path(), &folders, &files);
    if (error == EDS_ERR_OK)
        *count = EdsUInt32(folders.size() + files.size());
    return error;
}

EdsError ItemObject::childAt(EdsInt32 index, EdsBaseRef *child)
{
    *child = nullptr;
    if (!isFolder)
        return EDS_ERR_INVALID_INDEX;
    std::vector<std::string> folders, files;
    {
        std::lock_guard<std::mutex> lock(camera->mutex);
        if (!camera->isOpen())
            return EDS_ERR_SESSION_NOT_OPEN;
        // This is a new listing and not the one childCount made, so an index may name another
        // entry if the card has changed in between.
        const EdsError error = camera->list(path(), &folders, &files);
        if (error != EDS_ERR_OK)
            return error;
    }
    if (index < 0 || size_t(index) >= folders.size() + files.size())
        return EDS_ERR_INVALID_INDEX;
    // Folders come first, then files. With 2 folders and 3 files, index 1 is the second folder and
    // index 3 is files[1].
    const bool folderChild = size_t(index) < folders.size();
    const std::string &entry = folderChild ? folders[size_t(index)] : files[size_t(index) - folders.size()];
    *child = new ItemObject(camera, path(), entry, folderChild);
    return EDS_ERR_OK;
}

void setBackend(Backend *replacement)
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Only the pointer is kept. The backend stays the caller's and has to live for as long as it
    // is installed.
    d.backend = replacement;
    // A test's driver starts with no camera; libgphoto2's cameras are looked
    // at afresh.
    d.ports.clear();
    d.baselineKnown = replacement != nullptr;
}

void post(const void *source, const Event &event)
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.queue.push_back({source, event});
    // Counted under the same lock as the queue, so the event thread's note of posted matches the
    // events it takes.
    ++d.posted;
    d.wake.notify_all();
}

void detectSoon()
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.detectNow = true;
    // Counted like an event although nothing is queued, so that waitForEvents also waits for the
    // search asked for here.
    ++d.posted;
    d.wake.notify_all();
}

bool waitForEvents(int timeoutMs)
{
    Driver &d = driver();
    std::unique_lock<std::mutex> lock(d.mutex);
    if (!d.thread.joinable())
        return false;
    // Fixed at the time of the call: events posted while waiting do not make the wait longer.
    // delivered moves only at the end of a pass, so a handler that waits here for its own pass
    // gets false after the full timeout.
    const unsigned long long target = d.posted;
    return d.handed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return d.delivered >= target || !d.thread.joinable(); })
        && d.delivered >= target;
}

} // namespace detail
} // namespace CameraSdk

EdsError EdsInitializeSDK()
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Only the first caller sets things up; later ones just raise the count and share the running
    // driver.
    if (d.users++ == 0) {
        d.context = gp_context_new();
        d.stop = false;
        // The cameras there at the start are not new. A test's driver is
        // asked now, so that a camera it adds next is; libgphoto2's search
        // is slow and is left to the event thread's first look.
        d.ports.clear();
        d.baselineKnown = false;
        if (d.backend) {
            // Only the ports are remembered. The camera objects have done their work and are
            // released at once.
            std::vector<CameraObject *> cameras;
            d.backend->detect(&cameras);
            for (CameraObject *camera : cameras) {
                d.ports.insert(camera->port);
                EdsRelease(camera);
            }
            d.baselineKnown = true;
        }
        // Started last. The new thread needs the mutex held here, so it does not begin its loop
        // before the setup is complete.
        d.thread = std::thread(eventThread);
    }
    return d.context ? EDS_ERR_OK : EDS_ERR_INTERNAL_ERROR;
}

EdsError EdsTerminateSDK()
{
    Driver &d = driver();
    std::thread thread;
    std::vector<CameraObject *> open;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.users == 0)
            return EDS_ERR_INVALID_FN_CALL;
        // Other users remain, so thread, sessions and context stay as they are.
        if (--d.users > 0)
            return EDS_ERR_OK;
        d.stop = true;
        d.wake.notify_all();
        // The thread object is moved out under the lock but joined without it: the event thread
        // has to take the same mutex to end its pass, and joining with it held would never finish.
        thread.swap(d.thread);
        open.swap(d.open);
    }
    if (thread.joinable())
        thread.join();
    // Sessions left open end with the driver.
    for (CameraObject *camera : open) {
        {
            // Taken in the same order as in dispatch. The event thread has ended by now, so these
            // locks only keep out callers on other threads.
            std::lock_guard<std::mutex> handlers(camera->handlerMutex);
            std::lock_guard<std::mutex> lock(camera->mutex);
            camera->close();
        }
        // The reference that EdsOpenSession took for the open list.
        EdsRelease(camera);
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    {
        std::lock_guard<std::mutex> added(d.addedMutex);
        d.added = nullptr;
        d.addedContext = nullptr;
    }
    d.queue.clear();
    // The dropped events count as finished, so that the totals agree and no waiter stays behind.
    d.delivered = d.posted;
    d.handed.notify_all();

    if (d.context) {
        // Released only now, because closing the sessions above still passes the context to
        // libgphoto2.
        gp_context_unref(d.context);
        d.context = nullptr;
    }
    return EDS_ERR_OK;
}

EdsError EdsSetCameraAddedHandler(EdsCameraAddedHandler handler, EdsVoid *context)
{
    Driver &d = driver();
    {
        // This lock is let go before addedMutex is taken. A running handler holds addedMutex and
        // may itself want the driver's mutex, so holding both here could block the two threads on
        // each other.
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.context)
            return EDS_ERR_INVALID_FN_CALL;
    }
    std::lock_guard<std::mutex> lock(d.addedMutex);
    d.added = handler;
    d.addedContext = handler ? context : nullptr;
    return EDS_ERR_OK;
}

EdsError EdsGetCameraList(EdsCameraListRef *outCameraListRef)
{
    if (!outCameraListRef)
        return EDS_ERR_INVALID_POINTER;
    *outCameraListRef = nullptr;
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.context)
        return EDS_ERR_INVALID_FN_CALL;
    // Handed to the caller even when the search reports an error, with whatever cameras it holds,
    // and therefore has to be released in that case too.
    auto *list = new CameraListObject;
    // Runs under the driver's mutex for the whole search, so a post or an EdsOpenSession on
    // another thread waits until it is over. Every call yields new camera objects, even for a
    // camera already listed before.
    const EdsError error = backend().detect(&list->cameras);
    *outCameraListRef = list;
    return error;
}

EdsError EdsGetChildCount(EdsBaseRef ref, EdsUInt32 *outCount)
{
    if (!ref)
        return EDS_ERR_INVALID_HANDLE;
    if (!outCount)
        return EDS_ERR_INVALID_POINTER;
    // What counts as a child is up to the object: cameras for a list, the root for a camera,
    // folders and files for a folder, and none for other objects.
    return ref->childCount(outCount);
}

EdsError EdsGetChildAtIndex(EdsBaseRef ref, EdsInt32 index, EdsBaseRef *outRef)
{
    if (!ref)
        return EDS_ERR_INVALID_HANDLE;
    if (!outRef)
        return EDS_ERR_INVALID_POINTER;
    return ref->childAt(index, outRef);
}

EdsError EdsGetDeviceInfo(EdsCameraRef camera, EdsDeviceInfo *outDeviceInfo)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outDeviceInfo)
        return EDS_ERR_INVALID_POINTER;
    if (const EdsError error = object->scripted("EdsGetDeviceInfo"))
        return error;
    std::memset(outDeviceInfo, 0, sizeof *outDeviceInfo);
    // One byte less than the field is copied into cleared memory, so a name that is too long is
    // cut and still ends in a zero.
    std::strncpy(outDeviceInfo->szPortName, object->port.c_str(), sizeof outDeviceInfo->szPortName - 1);
    std::strncpy(outDeviceInfo->szDeviceDescription, object->model.c_str(),
                 sizeof outDeviceInfo->szDeviceDescription - 1);
    outDeviceInfo->deviceSubType = object->subType;
    return EDS_ERR_OK;
}

EdsError EdsOpenSession(EdsCameraRef camera)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    Driver &d = driver();
    {
        // The driver's mutex and the camera's are taken one after the other here and not nested,
        // as opening a camera can take long.
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.context)
            return EDS_ERR_INVALID_FN_CALL;
    }
    {
        std::lock_guard<std::mutex> lock(object->mutex);
        if (object->isOpen())
            return EDS_ERR_SESSION_ALREADY_OPEN;
        // Asked before the camera is touched, so a scripted failure leaves the session closed.
        if (const EdsError error = object->scripted("EdsOpenSession"))
            return error;
        if (const EdsError error = object->open())
            return error;
        object->gone = false;
    }
    // The open list owns this reference, so the session goes on when the caller releases its own.
    EdsRetain(object);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.open.push_back(object);
    return EDS_ERR_OK;
}

EdsError EdsCloseSession(EdsCameraRef camera)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    {
        // Waits for a handler that is running and keeps the next one from starting until the
        // session is closed. A scripted error returns before close, and the session then stays
        // open.
        std::lock_guard<std::mutex> handlers(object->handlerMutex);
        std::lock_guard<std::mutex> lock(object->mutex);
        if (!object->isOpen())
            return EDS_ERR_SESSION_NOT_OPEN;
        if (const EdsError error = object->scripted("EdsCloseSession"))
            return error;
        object->close();
    }
    Driver &d = driver();
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(d.mutex);
        const auto at = std::find(d.open.begin(), d.open.end(), object);
        // EdsTerminateSDK may have taken the camera off the list already and releases it itself.
        // Only the one who removed it drops the list's reference.
        held = at != d.open.end();
        if (held)
            d.open.erase(at);
        // A pass of the event thread that took the camera before it closed
        // ends first, so that the driver neither holds it nor calls its
        // handlers once the session is closed. A handler closing its own
        // camera runs on that thread and does not wait for itself.
        if (d.thread.get_id() != std::this_thread::get_id()) {
            d.handed.wait(lock, [&] {
                return std::find(d.passing.begin(), d.passing.end(), object) == d.passing.end();
            });
        }
    }
    if (held)
        EdsRelease(object);
    return EDS_ERR_OK;
}

// Keeps one handler per camera, replaced by each call, and a null handler turns these events off.
// The session need not be open. Handler and context change together under handlerMutex, so
// dispatch cannot pair a new handler with an old context.
EdsError EdsSetObjectEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsObjectEventHandler handler,
                                  EdsVoid *context)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (event != kEdsObjectEvent_All)
        return EDS_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> handlers(object->handlerMutex);
    object->objectHandler = handler;
    object->objectContext = context;
    // The handler is in place by now, even when a test has set an error for this call.
    return object->scripted("EdsSetObjectEventHandler");
}

EdsError EdsSetPropertyEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsPropertyEventHandler handler,
                                    EdsVoid *context)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (event != kEdsPropertyEvent_All)
        return EDS_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> handlers(object->handlerMutex);
    object->propertyHandler = handler;
    object->propertyContext = context;
    return object->scripted("EdsSetPropertyEventHandler");
}

// Besides what the camera reports, this handler gets the shutdown event that detect sends when an
// open camera's port has gone.
EdsError EdsSetCameraStateEventHandler(EdsCameraRef camera, EdsUInt32 event, EdsStateEventHandler handler,
                                       EdsVoid *context)
{
    CameraObject *object = cameraOf(camera);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (event != kEdsStateEvent_All)
        return EDS_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> handlers(object->handlerMutex);
    object->stateHandler = handler;
    object->stateContext = context;
    return object->scripted("EdsSetCameraStateEventHandler");
}

namespace {

// The camera's session open, under its lock, for a call of that name.
template<typename Call>
EdsError withSession(EdsBaseRef ref, const char *name, Call call)
{
    // The checks run in a fixed order, which decides the error a caller sees: wrong handle,
    // session not open, a scripted result, and last what the call itself returns.
    CameraObject *object = cameraOf(ref);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    // Held until the call returns, so the function passed in must not lock this mutex again or
    // call anything that does, such as another withSession.
    std::lock_guard<std::mutex> lock(object->mutex);
    if (!object->isOpen())
        return EDS_ERR_SESSION_NOT_OPEN;
    if (const EdsError error = object->scripted(name))
        return error;
    return call(object);
}

} // namespace

EdsError EdsGetPropertySize(EdsBaseRef ref, EdsPropertyID property, EdsInt32, EdsDataType *outType,
                            EdsUInt32 *outSize)
{
    if (!outType || !outSize)
        return EDS_ERR_INVALID_POINTER;
    return withSession(ref, "EdsGetPropertySize", [&](CameraObject *camera) {
        std::vector<unsigned char> bytes;
        // The size is found by reading the whole value, so asking for size and then data reads the
        // camera twice, and a text may have changed in between.
        const EdsError error = camera->property(property, outType, &bytes);
        *outSize = error ? 0 : EdsUInt32(bytes.size());
        return error;
    });
}

EdsError EdsGetPropertyData(EdsBaseRef ref, EdsPropertyID property, EdsInt32, EdsUInt32 size, EdsVoid *outData)
{
    if (!outData)
        return EDS_ERR_INVALID_POINTER;
    return withSession(ref, "EdsGetPropertyData", [&](CameraObject *camera) {
        EdsDataType type = 0;
        std::vector<unsigned char> bytes;
        const EdsError error = camera->property(property, &type, &bytes);
        // Copies the smaller of the two sizes: of a 6-byte value a buffer of 4 gets the first 4
        // bytes, and in a larger buffer the rest is left as it was.
        if (error == EDS_ERR_OK)
            std::memcpy(outData, bytes.data(), std::min<size_t>(size, bytes.size()));
        return error;
    });
}

EdsError EdsSetPropertyData(EdsBaseRef ref, EdsPropertyID property, EdsInt32, EdsUInt32 size, const EdsVoid *data)
{
    if (!data)
        return EDS_ERR_INVALID_POINTER;
    // Only 32-bit values can be set; a text or a time is refused before the camera is looked at.
    if (size != sizeof(EdsUInt32))
        return EDS_ERR_INVALID_LENGTH;
    EdsUInt32 value = 0;
    std::memcpy(&value, data, sizeof value);
    return withSession(ref, "EdsSetPropertyData",
                       [&](CameraObject *camera) { return camera->setProperty(property, value); });
}

EdsError EdsGetPropertyDesc(EdsBaseRef ref, EdsPropertyID property, EdsPropertyDesc *outDesc)
{
    if (!outDesc)
        return EDS_ERR_INVALID_POINTER;
    // Cleared before the session is checked, so the caller reads an empty description after a
    // failure and the camera fills in only what it knows.
    std::memset(outDesc, 0, sizeof *outDesc);
    return withSession(ref, "EdsGetPropertyDesc",
                       [&](CameraObject *camera) { return camera->propertyDesc(property, outDesc); });
}

EdsError EdsSendCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 parameter)
{
    // Which commands exist is for the camera to say; GphotoCamera knows just the one that takes a
    // picture and ignores the parameter.
    return withSession(camera, "EdsSendCommand",
                       [&](CameraObject *object) { return object->command(command, parameter); });
}

EdsError EdsSendStatusCommand(EdsCameraRef camera, EdsUInt32 command, EdsInt32 parameter)
{
    return withSession(camera, "EdsSendStatusCommand",
                       [&](CameraObject *object) { return object->statusCommand(command, parameter); });
}

EdsError EdsSetCapacity(EdsCameraRef camera, EdsCapacity capacity)
{
    // The figures are checked but not stored or passed on. With an open session and no scripted
    // result a plausible capacity is simply accepted.
    if (capacity.bytesPerSector <= 0 || capacity.numberOfFreeClusters < 0)
        return EDS_ERR_INVALID_PARAMETER;
    return withSession(camera, "EdsSetCapacity", [](CameraObject *) { return EDS_ERR_OK; });
}

EdsError EdsGetDirectoryItemInfo(EdsDirectoryItemRef item, EdsDirectoryItemInfo *outInfo)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outInfo)
        return EDS_ERR_INVALID_POINTER;
    // Name and kind come from the item itself and are filled in even if the session turns out to
    // be closed. Only a file's size needs the camera; a folder keeps size 0.
    std::memset(outInfo, 0, sizeof *outInfo);
    std::strncpy(outInfo->szFileName, object->name.c_str(), sizeof outInfo->szFileName - 1);
    outInfo->isFolder = object->isFolder ? 1 : 0;
    return withSession(object->camera, "EdsGetDirectoryItemInfo", [&](CameraObject *camera) {
        return object->isFolder ? EDS_ERR_OK : camera->fileSize(object->folder, object->name, &outInfo->size);
    });
}

EdsError EdsDeleteDirectoryItem(EdsDirectoryItemRef item)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    // Folders are refused here, so the card's root cannot be deleted through this call either.
    if (!object || object->isFolder)
        return EDS_ERR_INVALID_HANDLE;
    return withSession(object->camera, "EdsDeleteDirectoryItem",
                       [&](CameraObject *camera) { return camera->fileDelete(object->folder, object->name); });
}

EdsError EdsCreateMemoryStream(EdsUInt64 capacity, EdsStreamRef *outStream)
{
    if (!outStream)
        return EDS_ERR_INVALID_POINTER;
    auto *stream = new StreamObject;
    // The capacity is a hint and no limit. At most 64 MiB are reserved ahead, so a request for 200
    // MiB reserves 64 and the buffer grows when the data comes.
    stream->bytes.reserve(size_t(std::min<EdsUInt64>(capacity, 64u << 20)));
    *outStream = stream;
    return EDS_ERR_OK;
}

EdsError EdsDownload(EdsDirectoryItemRef item, EdsUInt64 size, EdsStreamRef stream)
{
    auto *object = dynamic_cast<ItemObject *>(item);
    auto *target = dynamic_cast<StreamObject *>(stream);
    // Checks both handles before the camera is asked: a file to read from and a memory stream to
    // write to.
    if (!object || object->isFolder || !target)
        return EDS_ERR_INVALID_HANDLE;
    // The file as it is now, whatever size the caller was told before.
    (void)size;
    return withSession(object->camera, "EdsDownload", [&](CameraObject *camera) {
        return camera->fileGet(object->folder, object->name, &target->bytes);
    });
}

EdsError EdsDownloadComplete(EdsDirectoryItemRef item)
{
    // The bytes are complete when EdsDownload returns, so there is nothing left to finish and only
    // the handle is checked.
    return dynamic_cast<ItemObject *>(item) ? EDS_ERR_OK : EDS_ERR_INVALID_HANDLE;
}

EdsError EdsGetLength(EdsStreamRef stream, EdsUInt32 *outLength)
{
    auto *object = dynamic_cast<StreamObject *>(stream);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outLength)
        return EDS_ERR_INVALID_POINTER;
    *outLength = EdsUInt32(std::min<size_t>(object->bytes.size(), 0xFFFFFFFFu));
    return EDS_ERR_OK;
}

EdsError EdsGetPointer(EdsStreamRef stream, EdsVoid **outPointer)
{
    // The pointer leads into the stream's own buffer. It holds until the next download into that
    // stream, which may move the data, or until the stream is deleted. For an empty stream it may
    // be null.
    auto *object = dynamic_cast<StreamObject *>(stream);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    if (!outPointer)
        return EDS_ERR_INVALID_POINTER;
    *outPointer = object->bytes.data();
    return EDS_ERR_OK;
}

EdsError EdsCreateEvfImageRef(EdsStreamRef stream, EdsEvfImageRef *outEvfImage)
{
    if (!outEvfImage)
        return EDS_ERR_INVALID_POINTER;
    *outEvfImage = nullptr;
    // The image takes its own reference to the stream, so the caller keeps and later releases both
    // separately.
    auto *object = dynamic_cast<StreamObject *>(stream);
    if (!object)
        return EDS_ERR_INVALID_HANDLE;
    *outEvfImage = new EvfImageObject(object);
    return EDS_ERR_OK;
}

EdsError EdsDownloadEvfImage(EdsCameraRef camera, EdsEvfImageRef evfImage)
{
    auto *image = dynamic_cast<EvfImageObject *>(evfImage);
    if (!image)
        return EDS_ERR_INVALID_HANDLE;
    // The picture lands in the stream the image was made with, and the caller reads it there.
    // Using one image over and over keeps just the latest picture.
    return withSession(camera, "EdsDownloadEvfImage",
                       [&](CameraObject *object) { return object->preview(&image->stream->bytes); });
}

// Returns the new count, or 0xFFFFFFFF for null, a value no real count is expected to reach.
EdsUInt32 EdsRetain(EdsBaseRef ref)
{
    if (!ref)
        return 0xFFFFFFFFu;
    return ++ref->references;
}

EdsUInt32 EdsRelease(EdsBaseRef ref)
{
    if (!ref)
        return 0xFFFFFFFFu;
    // The count is atomic, so of several threads releasing at once exactly one sees 0 and deletes.
    // Deletion can spread: the last item of a camera releases the camera too, whose destructor
    // then closes it.
    const EdsUInt32 left = --ref->references;
    if (left == 0)
        delete ref;
    return left;
}

namespace CameraSdk {

const char *libraryVersion()
{
    Driver &d = driver();
    // Taken because backend() reads a field that setBackend may change. The context is not
    // checked, so the version can be asked before EdsInitializeSDK.
    std::lock_guard<std::mutex> lock(d.mutex);
    return backend().version();
}

int liveObjects()
{
    // A snapshot without a lock. While the driver runs, it may include the list and cameras of a
    // search the event thread is making.
    return EdsObject::s_live.load();
}

void addSearchFolder(const char *path)
{
    Driver &d = driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Null or an empty path forgets all folders; any other is added, even if it is there already.
    // The change shows at the next camera search.
    if (!path || !*path)
        d.searchFolders.clear();
    else
        d.searchFolders.push_back(path);
}

} // namespace CameraSdk
