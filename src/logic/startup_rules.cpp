#include "logic/startup_rules.h"

#include <QString>

#include <algorithm>
#include <cmath>

bool wants_xcb_platform(const QByteArray& session_type, const QByteArray& wayland_display,
                        const QByteArray& qpa_platform, const QStringList& arguments) {
    if (!qpa_platform.isEmpty())
        return false;
    for (const QString& argument : arguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")) ||
            argument.startsWith(QLatin1String("--platform=")))
            return false;
    return session_type == "wayland" || !wayland_display.isEmpty();
}

int desktop_dpi(const QByteArray& resources) {
    for (const QByteArray& line : resources.split('\n')) {
        if (!line.startsWith("Xft.dpi:"))
            continue;
        bool ok = false;
        const int value = line.mid(8).trimmed().toInt(&ok);
        return ok && value > 0 ? value : 0;
    }
    return 0;
}

Qt::HighDpiScaleFactorRoundingPolicy scale_factor_rounding(int desktop_dpi, double screen_dpi) {
    if (desktop_dpi > 0) {
        // A whole factor needs no rounding, and one far from it is the user's choice.
        const double factor = desktop_dpi / 96.0;
        const double whole = std::max(1.0, std::round(factor));
        const double off = std::abs(factor - whole);
        return off > 1e-9 && off < kWholeFactorLimit * whole
                   ? Qt::HighDpiScaleFactorRoundingPolicy::Round
                   : Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
    }
    if (screen_dpi <= 0)
        return Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
    // Without Xft.dpi, Qt 5 measures the factor from the screen's millimetres: 100 dpi gives
    // 1.04, and 1366 pixels in a whole number of millimetres at 96 dpi 1.001. Passed through,
    // such a factor blurs every text and line.
    const double factor = screen_dpi / 96.0;
    return std::abs(factor - std::round(factor)) < 0.2
               ? Qt::HighDpiScaleFactorRoundingPolicy::Round
               : Qt::HighDpiScaleFactorRoundingPolicy::PassThrough;
}

double screen_scale_factor(int desktop_dpi, double screen_dpi) {
    const double dpi = desktop_dpi > 0 ? desktop_dpi : screen_dpi;
    if (dpi <= 0)
        return 1;
    const double factor = dpi / 96.0;
    return scale_factor_rounding(desktop_dpi, screen_dpi) ==
                   Qt::HighDpiScaleFactorRoundingPolicy::Round
               ? std::max(1.0, std::round(factor))
               : factor;
}

double fitting_scale_factor(double factor, const QSize& screen_pixels) {
    auto fits = [&](double f) {
        return kLayoutMinimum.width() * f + kFrameAllowance.width() <= screen_pixels.width() &&
               kLayoutMinimum.height() * f + kFrameAllowance.height() <= screen_pixels.height();
    };
    if (screen_pixels.isEmpty() || factor <= 1 || fits(factor))
        return factor;
    double step = std::floor(factor * 4) / 4;
    if (step == factor)
        step -= 0.25;
    for (; step > 1; step -= 0.25)
        if (fits(step))
            return step;
    return 1;
}

QSize fitted_window_size(const QSize& wanted, const QMargins& frame, const QSize& available,
                         qreal ratio) {
    // Qt rounds the screen's pixels to its logical size, so a window as large as that can stand
    // out by a pixel; this is what fits in the fewest pixels that round to it.
    auto room = [ratio](int logical) {
        return int(std::floor(std::ceil((logical - 0.5) * ratio) / ratio));
    };
    const QSize free(room(available.width()) - frame.left() - frame.right(),
                     room(available.height()) - frame.top() - frame.bottom());
    return wanted.boundedTo(free);
}
