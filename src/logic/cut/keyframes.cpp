#include "logic/cut/keyframes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {

// A time as ffprobe writes it ("7.640000", "-0.080000"), in whole microseconds, exactly: a
// double would put 11.4 s less 1.4 s a hair below 10 s.
std::optional<qint64> microseconds(const QByteArray& text) {
    QByteArray digits = text.trimmed();
    const bool negative = digits.startsWith('-');
    if (negative)
        digits.remove(0, 1);
    const int dot = digits.indexOf('.');
    QByteArray whole = dot < 0 ? digits : digits.left(dot);
    QByteArray fraction = dot < 0 ? QByteArray() : digits.mid(dot + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    fraction = fraction.left(6).leftJustified(6, '0');
    bool whole_ok = true;
    bool fraction_ok = true;
    const qint64 seconds = whole.isEmpty() ? 0 : whole.toLongLong(&whole_ok);
    const qint64 micros = fraction.toLongLong(&fraction_ok);
    if (!whole_ok || !fraction_ok || micros < 0 || seconds > (qint64(1) << 40))
        return std::nullopt;
    const qint64 value = seconds * 1000000 + micros;
    return negative ? -value : value;
}

// Rounded up, as every frame's time is: a keyframe starting at 3336.67 ms is at 3337, the first
// millisecond inside it, so that a mark or a jump there shows that very frame and -ss there
// does not fall into the frame before.
qint64 ceil_ms(qint64 us) {
    return us >= 0 ? (us + 999) / 1000 : -(-us / 1000);
}

QString seconds_text(qint64 ms) {
    return QString::number(ms / 1000) + QLatin1Char('.') +
           QString::number(ms % 1000).rightJustified(3, QLatin1Char('0'));
}

} // namespace

QStringList keyframe_probe_arguments(const QString& path, qint64 from_ms, qint64 span_ms) {
    // +genpts: MPEG program streams and GXF leave the time of many packets, keyframes too, to
    // be worked out from the frame order; the demuxer does that.
    QStringList arguments{
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-fflags"),
        QStringLiteral("+genpts"),
        QStringLiteral("-select_streams"),
        QStringLiteral("v:0"),
        QStringLiteral("-show_entries"),
        QStringLiteral("packet=pts_time,dts_time,flags:format=start_time,duration"),
        QStringLiteral("-of"),
        QStringLiteral("csv")};
    // "+" makes the start an offset from the file's start time; ffprobe seeks there. The end
    // is an offset from the first packet it reads.
    QString interval;
    if (from_ms > 0)
        interval = QLatin1Char('+') + seconds_text(from_ms);
    if (span_ms >= 0)
        interval += QStringLiteral("%+") + seconds_text(span_ms);
    if (!interval.isEmpty())
        arguments << QStringLiteral("-read_intervals") << interval;
    return arguments << path;
}

std::optional<KeyframeRead> parse_keyframe_read(const QByteArray& csv, int exit_code,
                                                qint64 from_ms, qint64 span_ms) {
    if (exit_code != 0)
        return std::nullopt;
    struct Packet {
        std::optional<qint64> pts;
        std::optional<qint64> dts;
        bool key;
    };
    std::vector<Packet> packets;
    std::optional<qint64> start;
    std::optional<qint64> duration;
    for (const QByteArray& line : csv.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.value(0) == "packet" && fields.size() >= 4)
            packets.push_back(
                {microseconds(fields[1]), microseconds(fields[2]), fields[3].startsWith('K')});
        else if (fields.value(0) == "format" && fields.size() >= 3) {
            start = microseconds(fields[1]);
            duration = microseconds(fields[2]);
        }
    }
    if (packets.empty())
        return std::nullopt;
    // Files of no start time (raw streams) are cut and played from time 0.
    const qint64 origin = start.value_or(0);
    KeyframeRead read;
    std::vector<qint64> shown;
    for (const Packet& packet : packets)
        if (packet.pts)
            shown.push_back(*packet.pts);
    std::sort(shown.begin(), shown.end());
    for (size_t k = 1; k < shown.size(); ++k)
        if (shown[k] > shown[k - 1] &&
            (read.frame_us == 0 || shown[k] - shown[k - 1] < read.frame_us))
            read.frame_us = shown[k] - shown[k - 1];
    std::optional<qint64> latest;
    for (const Packet& packet : packets) {
        if (packet.key && !packet.pts)
            return std::nullopt;
        if (!packet.pts)
            continue;
        const qint64 time = ceil_ms(*packet.pts - origin);
        if (packet.key)
            read.keyframes.push_back(time);
        latest = std::max(latest.value_or(time), time);
    }
    if (!latest)
        return std::nullopt;
    // Keyframes come in the order they are shown, and every frame read before a keyframe is
    // shown before it. So a keyframe that was not read is shown before the first one read, or
    // after the latest packet read (the same millisecond as that packet's is not trusted).
    read.covered_from = from_ms <= 0
                            ? kTimelineStart
                            : (read.keyframes.empty() ? kTimelineEnd : read.keyframes.front());
    read.covered_to = *latest - 1;
    // ffprobe stops span_ms after the first packet it read: past the file's length, it read
    // to the end.
    const auto& first = packets.front();
    const std::optional<qint64> first_time = first.pts ? first.pts : first.dts;
    if (span_ms < 0 ||
        (duration && first_time && *first_time + span_ms * 1000 >= origin + *duration))
        read.covered_to = kTimelineEnd;
    std::sort(read.keyframes.begin(), read.keyframes.end());
    read.keyframes.erase(std::unique(read.keyframes.begin(), read.keyframes.end()),
                         read.keyframes.end());
    return read;
}

KeyframeIndex::KeyframeIndex(const QString& ffprobe, int timeout_ms)
    : ffprobe(ffprobe), timeout_ms(timeout_ms) {}

KeyframeAnswer KeyframeIndex::lookup(const QString& file, qint64 time_ms, KeyframeQuery query,
                                     const std::atomic<bool>* cancel) {
    if (ffprobe.isEmpty())
        return {};
    const auto file_key = key_and_stamp(file);
    if (!file_key)
        return {};
    const auto& [key, stamp] = *file_key;
    // Reads around the time, wider each round, until what is known answers; the last round
    // reads the whole file.
    constexpr int kRounds = 4;
    for (int round = 0;; ++round) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (const auto found = answer(known_at(key, stamp), time_ms, query))
                return *found;
        }
        if (round == kRounds)
            return {};
        // From reach before the time to twice that after it: the read's end counts from the
        // first packet ffprobe reads, which in MP4 and Matroska is the keyframe before its
        // start, up to a GOP earlier.
        const qint64 reach = qint64(10000) << (2 * round);
        const bool whole = round == kRounds - 1;
        const qint64 from = whole ? 0 : std::max<qint64>(0, time_ms - reach);
        const std::optional<KeyframeRead> read =
            probe(key, from, whole ? -1 : time_ms + 2 * reach - from, cancel);
        if (!read)
            return {};
        std::lock_guard<std::mutex> guard(mutex);
        Known& known = files[key];
        if (known.stamp == stamp)
            add(known, *read);
    }
}

std::optional<KeyframeAnswer> KeyframeIndex::known(const QString& file, qint64 time_ms,
                                                   KeyframeQuery query) {
    const auto file_key = key_and_stamp(file);
    if (ffprobe.isEmpty() || !file_key)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = files.find(file_key->first);
    if (found == files.end() || found->second.stamp != file_key->second)
        return std::nullopt;
    return answer(found->second, time_ms, query);
}

std::optional<qint64> KeyframeIndex::frame_ms(const QString& file) {
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = files.find(QFileInfo(file).absoluteFilePath());
    if (found == files.end() || found->second.frame_us <= 0)
        return std::nullopt;
    return (found->second.frame_us + 999) / 1000;
}

std::optional<std::pair<QString, QString>> KeyframeIndex::key_and_stamp(const QString& file) {
    if (file.isEmpty())
        return std::nullopt;
    const QFileInfo info(file);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    return std::make_pair(info.absoluteFilePath(),
                          QString::number(info.size()) + QLatin1Char('/') +
                              QString::number(info.lastModified().toMSecsSinceEpoch()));
}

KeyframeIndex::Known& KeyframeIndex::known_at(const QString& key, const QString& stamp) {
    Known& known = files[key];
    if (known.stamp != stamp) {
        known = Known{};
        known.stamp = stamp;
    }
    return known;
}

std::optional<KeyframeRead> KeyframeIndex::read_piece(const QString& file, qint64 from_ms,
                                                      qint64 span_ms,
                                                      const std::atomic<bool>* cancel) {
    const auto file_key = key_and_stamp(file);
    if (ffprobe.isEmpty() || !file_key)
        return std::nullopt;
    const auto& [key, stamp] = *file_key;
    std::optional<KeyframeRead> read = probe(key, from_ms, span_ms, cancel);
    if (!read)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(mutex);
    add(known_at(key, stamp), *read);
    return read;
}

KeyframeSnapshot KeyframeIndex::snapshot(const QString& file) {
    const auto file_key = key_and_stamp(file);
    if (!file_key)
        return {};
    std::lock_guard<std::mutex> guard(mutex);
    return known_at(file_key->first, file_key->second);
}

std::optional<KeyframeAnswer> KeyframeIndex::answer(const KeyframeSnapshot& known, qint64 time_ms,
                                                    KeyframeQuery query) {
    const qint64 at = query == KeyframeQuery::before ? time_ms - 1 : time_ms;
    const auto stretch =
        std::find_if(known.covered.begin(), known.covered.end(),
                     [at](const auto& s) { return s.first <= at && at <= s.second; });
    if (stretch == known.covered.end())
        return std::nullopt;
    const auto& keys = known.keyframes;
    if (query == KeyframeQuery::after) {
        const auto next = std::upper_bound(keys.begin(), keys.end(), at);
        if (next != keys.end() && *next <= stretch->second)
            return KeyframeAnswer{KeyframeAnswer::found, *next};
        if (stretch->second == kTimelineEnd)
            return KeyframeAnswer{KeyframeAnswer::none, -1};
        return std::nullopt;
    }
    auto next = std::upper_bound(keys.begin(), keys.end(), at);
    if (next != keys.begin() && *std::prev(next) >= stretch->first)
        return KeyframeAnswer{KeyframeAnswer::found, *std::prev(next)};
    if (stretch->first == kTimelineStart)
        return KeyframeAnswer{KeyframeAnswer::none, -1};
    return std::nullopt;
}

void KeyframeIndex::add(Known& known, const KeyframeRead& read) {
    std::vector<qint64> keys;
    std::set_union(known.keyframes.begin(), known.keyframes.end(), read.keyframes.begin(),
                   read.keyframes.end(), std::back_inserter(keys));
    known.keyframes = std::move(keys);
    if (read.frame_us > 0 && (known.frame_us == 0 || read.frame_us < known.frame_us))
        known.frame_us = read.frame_us;
    if (read.covered_from > read.covered_to)
        return;
    auto& covered = known.covered;
    covered.emplace_back(read.covered_from, read.covered_to);
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto& s : covered) {
        if (!merged.empty() &&
            (merged.back().second == kTimelineEnd || s.first <= merged.back().second + 1))
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    covered = std::move(merged);
}

std::optional<KeyframeRead> KeyframeIndex::probe(const QString& file, qint64 from_ms,
                                                 qint64 span_ms, const std::atomic<bool>* cancel) {
    ++runs;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(ffprobe, keyframe_probe_arguments(file, from_ms, span_ms), QIODevice::ReadOnly);
    if (!process.waitForStarted(timeout_ms))
        return std::nullopt;
    // In short slices, so that a cancel is seen while ffprobe runs.
    while (!process.waitForFinished(50)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > timeout_ms || (cancel && cancel->load())) {
            process.kill();
            process.waitForFinished(5000);
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return parse_keyframe_read(process.readAllStandardOutput(), process.exitCode(), from_ms,
                               span_ms);
}

KeyframeService::KeyframeService(std::shared_ptr<KeyframeIndex> index)
    : keys(std::move(index)), thread([this] { serve(); }) {}

KeyframeService::~KeyframeService() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    thread.join();
}

void KeyframeService::request(const QString& file, qint64 time_ms, KeyframeQuery query, Done done) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        queue.push_back(Request{file, time_ms, query, std::move(done)});
    }
    wake.notify_one();
}

void KeyframeService::serve() {
    for (;;) {
        Request next;
        {
            std::unique_lock<std::mutex> guard(mutex);
            wake.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        const KeyframeAnswer found = keys->lookup(next.file, next.time_ms, next.query, &stopping);
        if (stopping)
            return;
        if (next.done)
            next.done(found);
    }
}
