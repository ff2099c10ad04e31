// The player: a thin facade over one libVLC media player, and the media-player event constants.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include <vlc/vlc.h>

// libVLC's media-player event types under their own names.
class EventType {
  public:
    EventType() = delete;
    static constexpr int MediaPlayerNothingSpecial = 0x101;
    static constexpr int MediaPlayerOpening = 0x102;
    static constexpr int MediaPlayerPlaying = 0x104;
    static constexpr int MediaPlayerPaused = 0x105;
    static constexpr int MediaPlayerStopped = 0x106;
    static constexpr int MediaPlayerEndReached = 0x109;
    static constexpr int MediaPlayerTimeChanged = 0x10b;
    static constexpr int MediaPlayerPositionChanged = 0x10c;
    static constexpr int MediaPlayerSeekableChanged = 0x10d;
    static constexpr int MediaPlayerPausableChanged = 0x10e;
    static constexpr int MediaPlayerMediaChanged = 0x100;
    static constexpr int MediaPlayerAudioVolume = 0x11b;
    static constexpr int MediaPlayerMuted = 0x119;
    static constexpr int MediaPlayerUnmuted = 0x11a;
    static constexpr int MediaPlayerVout = 0x112;
};

static_assert(EventType::MediaPlayerNothingSpecial == libvlc_MediaPlayerNothingSpecial);
static_assert(EventType::MediaPlayerOpening == libvlc_MediaPlayerOpening);
static_assert(EventType::MediaPlayerPlaying == libvlc_MediaPlayerPlaying);
static_assert(EventType::MediaPlayerPaused == libvlc_MediaPlayerPaused);
static_assert(EventType::MediaPlayerStopped == libvlc_MediaPlayerStopped);
static_assert(EventType::MediaPlayerEndReached == libvlc_MediaPlayerEndReached);
static_assert(EventType::MediaPlayerTimeChanged == libvlc_MediaPlayerTimeChanged);
static_assert(EventType::MediaPlayerPositionChanged == libvlc_MediaPlayerPositionChanged);
static_assert(EventType::MediaPlayerSeekableChanged == libvlc_MediaPlayerSeekableChanged);
static_assert(EventType::MediaPlayerPausableChanged == libvlc_MediaPlayerPausableChanged);
static_assert(EventType::MediaPlayerMediaChanged == libvlc_MediaPlayerMediaChanged);
static_assert(EventType::MediaPlayerAudioVolume == libvlc_MediaPlayerAudioVolume);
static_assert(EventType::MediaPlayerMuted == libvlc_MediaPlayerMuted);
static_assert(EventType::MediaPlayerUnmuted == libvlc_MediaPlayerUnmuted);
static_assert(EventType::MediaPlayerVout == libvlc_MediaPlayerVout);

// A file path as libvlc_media_new_path takes it: UTF-8 on every platform. On Windows the
// separators become backslashes, the only ones libVLC's path-to-URI conversion knows there;
// elsewhere a backslash is part of a name and stays.
QByteArray libvlc_path(const QString& file, bool windows);

// Qt's native window id (WId, an integer) as libVLC takes it: an HWND on Windows, a 32-bit X11
// window id elsewhere. Both are built everywhere so that either can be tested.
void* hwnd_from_wid(quintptr wid);
uint32_t xwindow_from_wid(quintptr wid);

// Owns one libVLC media player (and the instance it was made on) for its whole life.
// Results of libVLC are handed back unchanged. Holds no lock: libVLC's media player accepts
// calls from several threads.
class Player {
  public:
    using Callback = libvlc_callback_t;
#ifdef _WIN32
    using WindowHandle = void*;
#else
    using WindowHandle = uint32_t;
#endif
    // This platform's handle of the window with Qt's id wid.
    static WindowHandle window_handle(quintptr wid);

    Player();
    explicit Player(const std::vector<std::string>& options);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void set_file(const QString& file);
    int play(const QString& path = QString());
    void pause();
    void resume();
    void stop();
    // Releases the media player; the Player must not be used afterwards.
    int release();
    int is_playing();
    int64_t get_time();
    // A time below 0 seeks to the start.
    void set_time(int64_t ms);
    int64_t get_length();
    int get_volume();
    int set_volume(int volume);
    // 1 playing, 0 paused, -1 anything else.
    int get_state();
    float get_position();
    void set_position(float float_val);
    float get_rate();
    int set_rate(float rate);
    void set_window(WindowHandle hwnd);
    void set_ratio(const char* ratio);
    // The frame rate of the current media's first video track, as libVLC reads it from the
    // file once playback has begun; {0, 0} when there is none or it is not known yet.
    struct Rate {
        unsigned num = 0;
        unsigned den = 0;
    };
    Rate frame_rate();
    void add_callback(int event_type, Callback callback, void* user_data);
    void remove_callback(int event_type, Callback callback, void* user_data);

  private:
    void create(const std::vector<std::string>& options);

    libvlc_instance_t* instance = nullptr;
    libvlc_media_player_t* media = nullptr;
};
