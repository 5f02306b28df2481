#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The hand-tracking controller's interface, as the control devices use it:
// controller, listener, frames, hands, fingers and gestures. There is no
// tracking service on this platform: a Controller finds no device and never
// connects. Tests play the service's part: they inject connections and
// frames, from a thread of their own as the service would, and the
// controller keeps the two newest frames as its history.
namespace Leap {

struct Vector
{
    Vector() = default;
    Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

template <class T>
class List
{
public:
    int count() const { return int(items.size()); }
    bool isEmpty() const { return items.empty(); }
    const T &operator[](int index) const { return items[std::size_t(index)]; }
    void append(const T &item) { items.push_back(item); }

    std::vector<T> items;
};

// A finger or tool.
class Pointable
{
public:
    Pointable() = default;
    Pointable(const Vector &tip, const Vector &direction_) : tip(tip), pointing(direction_) {}
    Vector tipPosition() const { return tip; }
    Vector direction() const { return pointing; }

    Vector tip;
    Vector pointing;
};
using Finger = Pointable;
using FingerList = List<Pointable>;

class Hand
{
public:
    FingerList fingers() const { return fingerList; }
    Vector direction() const { return handDirection; }
    Vector palmNormal() const { return normal; }
    Vector palmPosition() const { return palm; }
    float sphereRadius() const { return radius; }

    FingerList fingerList;
    Vector handDirection;
    Vector normal;
    Vector palm;
    float radius = 0.0f;
};
using HandList = List<Hand>;

// Every kind's data in one record; the kind classes below read their part.
class Gesture
{
public:
    enum Type { TYPE_INVALID = -1, TYPE_SWIPE = 1, TYPE_CIRCLE = 4, TYPE_SCREEN_TAP = 5, TYPE_KEY_TAP = 6 };
    enum State { STATE_INVALID = 0, STATE_START = 1, STATE_UPDATE = 2, STATE_STOP = 3 };

    Type type() const { return gestureType; }
    State state() const { return gestureState; }
    std::int32_t id() const { return gestureId; }
    bool isValid() const { return gestureType != TYPE_INVALID; }

    Type gestureType = TYPE_INVALID;
    State gestureState = STATE_INVALID;
    std::int32_t gestureId = 0;
    Vector gestureDirection;
    Vector gesturePosition;
    Vector gestureNormal;
    Pointable gesturePointable;
    float gestureSpeed = 0.0f;
    float gestureProgress = 0.0f;
    float gestureRadius = 0.0f;
};
using GestureList = List<Gesture>;

class SwipeGesture : public Gesture
{
public:
    explicit SwipeGesture(const Gesture &gesture) : Gesture(gesture) {}
    Vector direction() const { return gestureDirection; }
    float speed() const { return gestureSpeed; }
};

class CircleGesture : public Gesture
{
public:
    explicit CircleGesture(const Gesture &gesture) : Gesture(gesture) {}
    Pointable pointable() const { return gesturePointable; }
    Vector normal() const { return gestureNormal; }
    float progress() const { return gestureProgress; }
    float radius() const { return gestureRadius; }
};

class ScreenTapGesture : public Gesture
{
public:
    explicit ScreenTapGesture(const Gesture &gesture) : Gesture(gesture) {}
    Vector position() const { return gesturePosition; }
    Vector direction() const { return gestureDirection; }
};

class KeyTapGesture : public Gesture
{
public:
    explicit KeyTapGesture(const Gesture &gesture) : Gesture(gesture) {}
    Vector position() const { return gesturePosition; }
    Vector direction() const { return gestureDirection; }
};

class Frame
{
public:
    HandList hands() const { return handList; }
    GestureList gestures() const { return gestureList; }
    // The gesture of that id in this frame; an invalid one when there is none.
    Gesture gesture(std::int32_t id) const;

    HandList handList;
    GestureList gestureList;
};

class Controller;

// Callbacks run on the tracking service's thread.
class Listener
{
public:
    virtual ~Listener();
    virtual void onInit(const Controller &) {}
    virtual void onConnect(const Controller &) {}
    virtual void onDisconnect(const Controller &) {}
    virtual void onExit(const Controller &) {}
    virtual void onFrame(const Controller &) {}
    virtual void onFocusGained(const Controller &) {}
    virtual void onFocusLost(const Controller &) {}
};

class Controller
{
public:
    Controller();
    ~Controller();
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    // onInit runs at once; onExit when the listener is removed.
    bool addListener(Listener &listener);
    bool removeListener(Listener &listener);
    void enableGesture(Gesture::Type type, bool enable = true);
    bool isGestureEnabled(Gesture::Type type) const;
    // 0 the newest frame, 1 the one before; an empty frame beyond that.
    Frame frame(int history = 0) const;
    bool isConnected() const;

    // The tracking service's side, for tests.
    void injectConnection(bool connected);
    void injectFrame(const Frame &frame);

private:
    std::vector<Listener *> listenersCopy() const;

    mutable std::mutex m_mutex;
    std::vector<Listener *> m_listeners;
    std::vector<Gesture::Type> m_enabledGestures;
    Frame m_newest;
    Frame m_previous;
    bool m_connected = false;
};

} // namespace Leap
