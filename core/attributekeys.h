#pragma once

// The keys under which media sources and control devices publish their
// attributes. Every publisher and reader uses these constants, so a key is
// spelled once. They are plain character arrays: compile-time constants with
// no start-up code, usable wherever a std::string is expected and compared by
// content.
//
// Each comment gives the label, type and flags the publishers give the
// attribute ("label = key": the publisher passes an empty label).
namespace AttributeKeys {

// Every media source.
inline constexpr char NAME[] = "NAME";                     // "Name", string, read-only
inline constexpr char URL[] = "URL";                       // "URL", string, read-only
inline constexpr char MEDIA_TYPE[] = "MEDIA_TYPE";         // "Media Type", string, read-only: "Visual", "Audio" or empty
inline constexpr char STARTED[] = "STARTED";               // "Started", bool getter, read-only
inline constexpr char ONLINE_STATUS[] = "ONLINE_STATUS";   // "Status", bool, read-only, false at creation
inline constexpr char PLAYER_NAME[] = "PLAYER_NAME";       // "Player", string, read-only
inline constexpr char FORMAT[] = "FORMAT";                 // "Format", string, read-only, empty at creation
inline constexpr char FORMAT_DETAILS[] = "FORMAT_DETAILS"; // "Format details", string, read-only
inline constexpr char MEMORY_SIZE[] = "MEMORY_SIZE";       // "Memory size", double getter, read-only: bytes of frames

// Visual sources, file sources and players.
inline constexpr char VISUAL_TYPE[] = "VISUAL_TYPE";     // "Visual Source Type", string
inline constexpr char VISUAL_FORMAT[] = "VISUAL_FORMAT"; // "Visual Source Format", string
inline constexpr char WIDTH[] = "WIDTH";                 // "Width", int, 0 at creation
inline constexpr char HEIGHT[] = "HEIGHT";               // "Height", int, 0 at creation
inline constexpr char TEXTURE[] = "TEXTURE";             // label = key, Texture
inline constexpr char FILE_PATH[] = "FILE_PATH";         // "Filepath", string
inline constexpr char DISK_SIZE[] = "DISK_SIZE";         // "Disk size", double getter: bytes
inline constexpr char FPS[] = "FPS";                     // "FPS", double
inline constexpr char CODEC_NAME[] = "CODEC_NAME";       // "Codec", string
inline constexpr char POSITION[] = "POSITION";           // "Position", double
inline constexpr char DURATION[] = "DURATION";           // "Duration", double, -1 until known
inline constexpr char LOOP_START[] = "LOOP_START";       // "Loop Start", double
inline constexpr char LOOP_END[] = "LOOP_END";           // "Loop End", double
inline constexpr char SPEED[] = "SPEED";                 // "Speed", double
inline constexpr char LOOPING_MODE[] = "LOOPING_MODE";   // label = key, enumeration "LOOP", "PLAY_ONCE"
inline constexpr char IS_FINISHED[] = "IS_FINISHED";     // "Finished", bool
inline constexpr char IS_PLAYING[] = "IS_PLAYING";       // "Playing", bool
inline constexpr char VIDEO_TRACK_MAX_BUFFER_SIZE_MB[] = "VIDEO_TRACK_MAX_BUFFER_SIZE_MB"; // "Max video buffer size (MB)", int
inline constexpr char AUDIO_TRACK_MAX_BUFFER_SIZE_MB[] = "AUDIO_TRACK_MAX_BUFFER_SIZE_MB"; // "Max audio buffer size (MB)", int
inline constexpr char AUDIO_ENABLED[] = "AUDIO_ENABLED";                   // "Audio enabled", bool
inline constexpr char AUDIO_LEVEL[] = "AUDIO_LEVEL";                       // "Audio level", double
inline constexpr char CONVERT_TO_RGBA_32[] = "CONVERT_TO_RGBA_32";         // "Convert to RGBA32", bool
inline constexpr char SYPHON_SERVER_NAME[] = "SYPHON_SERVER_NAME";         // "Syphon Server Name", string
inline constexpr char SYPHON_SERVER_APP_NAME[] = "SYPHON_SERVER_APP_NAME"; // "Syphon Server App Name", string
inline constexpr char SYPHON_SERVER_UUID[] = "SYPHON_SERVER_UUID";         // "Syphon Server UUID", string
inline constexpr char AUDIO_TYPE[] = "AUDIO_TYPE";                         // "Audio Source Type", string
inline constexpr char SAMPLE_RATE[] = "SAMPLE_RATE";                       // "Sample rate", int
inline constexpr char INPUT_LEVEL[] = "INPUT_LEVEL";                       // "Audio level", double

// Control devices.
inline constexpr char CONTROL_DEVICE_NAME[] = "CONTROL_DEVICE_NAME";           // "Name", string, read-only
inline constexpr char CONTROL_DEVICE_TYPE[] = "CONTROL_DEVICE_TYPE";           // "Controller Type", enumeration, read-only
inline constexpr char CONTROL_DEVICE_DIRECTION[] = "CONTROL_DEVICE_DIRECTION"; // "Controller Direction", string getter, read-only
inline constexpr char DMX_DEVICE_TYPE[] = "DMX_DEVICE_TYPE";                   // "Dmx Device Type", enumeration, read-only
inline constexpr char APPLICATION_NAME[] = "APPLICATION_NAME";                 // "App Name", string, read-only
inline constexpr char ARTNET_NETWORK_INTERFACE[] = "ARTNET_NETWORK_INTERFACE"; // "Network Interface", string, read-only
inline constexpr char IP_ADRESS[] = "IP_ADRESS";                               // label = key, string
inline constexpr char SUBNET[] = "SUBNET";                                     // label = key, int
inline constexpr char UNIVERSE[] = "UNIVERSE";                                 // label = key, int
inline constexpr char INPUT_PORT[] = "INPUT_PORT";                             // "OSC Input port", int
inline constexpr char OUTPUT_PORT[] = "OUTPUT_PORT";                           // "OSC Target port", int
inline constexpr char TARGET_IP[] = "TARGET_IP";                               // "OSC Target IP", string
inline constexpr char LED_LINE_COUNT[] = "LED_LINE_COUNT";                     // "LED Line Count", int, read-only
inline constexpr char PORTNAME[] = "PORTNAME";                                 // "Serial port name", string, read-only
inline constexpr char DEVICE_TYPE[] = "DEVICE_TYPE";                           // "Serial Device Type", enumeration, read-only
inline constexpr char PROTOCOL[] = "PROTOCOL";                                 // "LED Protocol", enumeration
inline constexpr char BAUD_RATE[] = "BAUD_RATE";                               // "Baudrate", int
inline constexpr char MAX_FPS[] = "MAX_FPS";                                   // "Maximum FPS", int

} // namespace AttributeKeys
