// One full paint of the 900 x 200 main view into a software image, beside a paint that only fills the same
// area, in one run. The editor repaints four times a second while open, so the paint time also gives the
// share of one core an idle open editor costs (reported as cpu_pct_at_4Hz).
#include "editor/VantorelEditor.h"
#include "support/EditorProbe.h"

#include <benchmark/benchmark.h>

#include <time.h>

namespace
{
using vantorel::test::probe;

/** An editor in a busy but ordinary state: file attached, four accounts, a success with its date, a QR code. */
struct BusyEditor
{
    BusyEditor()
    {
        processor.corvaleSessionId = "K7QX2M";
        processor.accountIds = { "acct-1", "acct-2", "acct-3f0c9d8e7b6a5", "acct-4" };
        processor.accountDisplayNames["acct-1"] = "Sam Rivera";
        processor.accountAliases["acct-2"] = "mika";
        processor.isAccountConnected = true;
        editor = std::make_unique<VantorelEditor> (processor);
        probe (*editor).isFileAttached() = true;
        probe (*editor).sessionFileName() = "Night Drive v3.als";
        probe (*editor).autoNotarizeEnabled() = true;
        probe (*editor).notarizationStatus() = 2;
        probe (*editor).notarizationCount() = 3;
        probe (*editor).lastNotarizationTimeMs() = juce::Time (2025, 2, 5, 14, 7, 0, 0, true).toMilliseconds();
        juce::Image qr (juce::Image::RGB, 29, 29, true);
        juce::Random random (7);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 29; ++x)
                qr.setPixelAt (x, y, random.nextBool() ? juce::Colours::black : juce::Colours::white);
        probe (*editor).setSessionQrPicture (qr, processor.corvaleSessionId);
    }

    ~BusyEditor() { editor.reset(); }

    juce::ScopedJuceInitialiser_GUI juce;
    VantorelProcessor processor;
    std::unique_ptr<VantorelEditor> editor;
};

/** CPU time of the calling thread: the machine is shared, so wall time would count other work too. */
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

template <typename Paint>
void paintLoop (benchmark::State& state, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, 900, 200, true);
    const auto start = threadCpuSeconds();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (450, 100));
        benchmark::ClobberMemory();
    }
    const auto perPaint =
        (threadCpuSeconds() - start) / (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
    state.counters["cpu_pct_at_4Hz"] = perPaint * 4.0 * 100.0;
}

void referenceFill (benchmark::State& state)
{
    BusyEditor busy;
    paintLoop (state, [] (juce::Graphics& g) { g.fillAll (juce::Colours::black); });
}

void mainViewPaint (benchmark::State& state)
{
    BusyEditor busy;
    paintLoop (state, [&] (juce::Graphics& g) { busy.editor->paint (g); });
}

void mainViewWithButtons (benchmark::State& state)
{
    BusyEditor busy;
    paintLoop (state, [&] (juce::Graphics& g) { busy.editor->paintEntireComponent (g, false); });
}

void mainViewLayoutOnly (benchmark::State& state)
{
    BusyEditor busy;
    vantorel::MainViewState s;
    s.notarizationStatus = 2;
    s.notarizationCount = 3;
    s.isFileAttached = true;
    s.autoNotarizeEnabled = true;
    s.sessionFileName = probe (*busy.editor).sessionFileName();
    s.lastNotarizationTimeMs = probe (*busy.editor).lastNotarizationTimeMs();
    s.logoImage = probe (*busy.editor).logoImage();
    s.sessionQRImage = probe (*busy.editor).shownSessionQr();
    s.isAccountConnected = true;
    s.corvaleSessionId = busy.processor.corvaleSessionId;
    s.accountIds = busy.processor.accountIds;
    s.accountDisplayNames = busy.processor.accountDisplayNames;
    s.accountAliases = busy.processor.accountAliases;
    for (auto _ : state)
    {
        auto layout = vantorel::layoutMainView (s);
        benchmark::DoNotOptimize (layout.ops.data());
    }
}
} // namespace

BENCHMARK (referenceFill)->Name ("mainView_900x200/reference_fill")->Unit (benchmark::kMicrosecond);
BENCHMARK (mainViewPaint)->Name ("mainView_900x200/paint")->Unit (benchmark::kMicrosecond);
BENCHMARK (mainViewWithButtons)->Name ("mainView_900x200/paint_with_buttons")->Unit (benchmark::kMicrosecond);
BENCHMARK (mainViewLayoutOnly)->Name ("mainView_900x200/layout_only")->Unit (benchmark::kMicrosecond);
