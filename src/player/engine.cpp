#include "player/engine.h"

#include "player/window_messages.h"

#include <algorithm>

QByteArray libvlc_path(const QString& file, bool windows) {
    if (!windows)
        return file.toUtf8();
    QString native = file;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return native.toUtf8();
}

void* hwnd_from_wid(quintptr wid) {
    return reinterpret_cast<void*>(wid);
}

uint32_t xwindow_from_wid(quintptr wid) {
    // X11 window ids are 32 bits wide; Qt keeps them in a wider integer.
    return static_cast<uint32_t>(wid);
}

Player::WindowHandle Player::window_handle(quintptr wid) {
#ifdef _WIN32
    return hwnd_from_wid(wid);
#else
    return xwindow_from_wid(wid);
#endif
}

Player::Player() {
    create({});
}

Player::Player(const std::vector<std::string>& options) {
    create(options);
}

void Player::create(const std::vector<std::string>& options) {
    std::vector<const char*> argv;
    argv.reserve(options.size());
    for (const std::string& option : options)
        argv.push_back(option.c_str());
    instance = libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    // Without an instance there is no player; every operation below then does nothing.
    if (instance)
        media = libvlc_media_player_new(instance);
}

Player::~Player() {
    if (media)
        while_answering_window_messages([this] { libvlc_media_player_release(media); });
    if (instance)
        libvlc_release(instance);
}

void Player::set_file(const QString& file) {
    if (!media)
        return;
#ifdef _WIN32
    const QByteArray path = libvlc_path(file, true);
#else
    const QByteArray path = libvlc_path(file, false);
#endif
    libvlc_media_t* item = libvlc_media_new_path(instance, path.constData());
    if (!item)
        return;
    // Ends the video output of the media played until now.
    while_answering_window_messages([this, item] { libvlc_media_player_set_media(media, item); });
    // The media player keeps its own reference.
    libvlc_media_release(item);
}

int Player::play(const QString& path) {
    if (!media)
        return -1;
    if (!path.isEmpty())
        set_file(path);
    return libvlc_media_player_play(media);
}

void Player::pause() {
    if (media)
        libvlc_media_player_pause(media);
}

void Player::resume() {
    if (media)
        libvlc_media_player_set_pause(media, 0);
}

void Player::stop() {
    if (media)
        while_answering_window_messages([this] { libvlc_media_player_stop(media); });
}

int Player::release() {
    if (media)
        while_answering_window_messages([this] { libvlc_media_player_release(media); });
    media = nullptr;
    return 0;
}

int Player::is_playing() {
    return media ? libvlc_media_player_is_playing(media) : 0;
}

int64_t Player::get_time() {
    return media ? libvlc_media_player_get_time(media) : -1;
}

void Player::set_time(int64_t ms) {
    // libVLC 3 takes a time before the start as a huge one and reports that wrapped time from
    // then on; the start is what such a seek means.
    if (media)
        libvlc_media_player_set_time(media, std::max<int64_t>(ms, 0));
}

int64_t Player::get_length() {
    return media ? libvlc_media_player_get_length(media) : -1;
}

int Player::get_volume() {
    return media ? libvlc_audio_get_volume(media) : -1;
}

int Player::set_volume(int volume) {
    return media ? libvlc_audio_set_volume(media, volume) : -1;
}

int Player::get_state() {
    if (!media)
        return -1;
    switch (libvlc_media_player_get_state(media)) {
    case libvlc_Playing:
        return 1;
    case libvlc_Paused:
        return 0;
    default:
        return -1;
    }
}

float Player::get_position() {
    return media ? libvlc_media_player_get_position(media) : -1.0f;
}

void Player::set_position(float float_val) {
    if (media)
        libvlc_media_player_set_position(media, float_val);
}

float Player::get_rate() {
    return media ? libvlc_media_player_get_rate(media) : 0.0f;
}

int Player::set_rate(float rate) {
    return media ? libvlc_media_player_set_rate(media, rate) : -1;
}

void Player::set_window(WindowHandle hwnd) {
    if (!media)
        return;
#ifdef _WIN32
    libvlc_media_player_set_hwnd(media, hwnd);
#else
    libvlc_media_player_set_xwindow(media, hwnd);
#endif
}

void Player::set_ratio(const char* ratio) {
    if (!media)
        return;
    libvlc_video_set_scale(media, 0);
    libvlc_video_set_aspect_ratio(media, ratio);
}

Player::Rate Player::frame_rate() {
    Rate rate;
    if (!media)
        return rate;
    libvlc_media_t* current = libvlc_media_player_get_media(media);
    if (!current)
        return rate;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(current, &tracks);
    for (unsigned k = 0; k < count; ++k) {
        if (tracks[k]->i_type != libvlc_track_video || !tracks[k]->video)
            continue;
        rate = Rate{tracks[k]->video->i_frame_rate_num, tracks[k]->video->i_frame_rate_den};
        break;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(current);
    return rate;
}

void Player::add_callback(int event_type, Callback callback, void* user_data) {
    if (media)
        libvlc_event_attach(libvlc_media_player_event_manager(media), event_type, callback,
                            user_data);
}

void Player::remove_callback(int event_type, Callback callback, void* user_data) {
    if (media)
        libvlc_event_detach(libvlc_media_player_event_manager(media), event_type, callback,
                            user_data);
}
