// ffmpeg's output as the export reads it: however the stream is cut into reads, the splitter
// gives the same lines, and no line makes the progress parser crash or misbehave.
#include "logic/cut/ffmpeg_output.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const qint64 length_ms = provider.ConsumeIntegral<qint64>();
    std::vector<size_t> cuts(provider.ConsumeIntegralInRange<size_t>(0, 16));
    for (size_t& cut : cuts)
        cut = provider.ConsumeIntegral<uint16_t>();
    const std::string rest = provider.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), int(rest.size()));

    ProgressLineSplitter whole;
    std::vector<QByteArray> expected = whole.feed(stream);

    ProgressLineSplitter pieces;
    std::vector<QByteArray> got;
    for (size_t& cut : cuts)
        cut %= size_t(stream.size()) + 1;
    std::sort(cuts.begin(), cuts.end());
    size_t from = 0;
    for (const size_t cut : cuts) {
        for (QByteArray& line : pieces.feed(stream.mid(int(from), int(cut - from))))
            got.push_back(std::move(line));
        from = cut;
    }
    for (QByteArray& line : pieces.feed(stream.mid(int(from))))
        got.push_back(std::move(line));
    if (got != expected)
        fail("split reads gave other lines than one read");

    // Both are left in the same state: the unfinished line, or a CR awaiting its LF.
    if (whole.feed("\n") != pieces.feed("\n"))
        fail("split reads left another unfinished line than one read");

    for (const QByteArray& line : expected) {
        if (line.contains('\r') || line.contains('\n'))
            fail("a line kept its line end");
        progress_percent(QString::fromLocal8Bit(line), length_ms);
    }
    return 0;
}
