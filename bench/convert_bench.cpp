// UTF-8 <-> wide conversion speed of Quarn::utf8_to_wcs and Quarn::wcs_to_utf8 against glibc's
// iconv doing the same conversion, on 1 MiB of ASCII-heavy and of CJK-heavy text. Throughput is
// counted in UTF-8 bytes for both directions. iconv converts into a buffer allocated once, so it
// is not charged for the allocation of its result, while the Quarn functions return a new string
// each time. After the runs a table gives each Quarn figure (the best of repeated runs) as a
// multiple of iconv's.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarn/convert.h"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// Repeats `pieces` in turn until `kTextBytes` bytes are reached, cutting only between pieces.
std::string Repeat(const std::vector<std::string>& pieces) {
    std::string text;
    for (std::size_t i = 0;; ++i) {
        const std::string& piece = pieces[i % pieces.size()];
        if (text.size() + piece.size() > kTextBytes) {
            break;
        }
        text += piece;
    }
    text.append(kTextBytes - text.size(), ' ');
    return text;
}

// English prose with a few accented letters and typographic punctuation (about 1% non-ASCII).
const std::string& AsciiHeavyText() {
    static const std::string text = Repeat({
        "The survey program reads a list of cameras from a text file beside its executable, ",
        "asks every camera for its licence information and shows the answers in a table. ",
        "A caf\xc3\xa9 owner in the old town \xe2\x80\x94 na\xc3\xafve about networks \xe2\x80\x94 "
        "installed twelve cameras last year.\n",
        "Each worker thread converts its texts, connects to its camera, sends one request and ",
        "reads at most one hundred kilobytes of the answer before it reports the result.\n",
    });
    return text;
}

// Japanese prose: CJK ideographs and kana (three bytes each) with some ASCII digits and spaces.
const std::string& CjkHeavyText() {
    static const std::string text = Repeat({
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0\xe3\x81\xaf"
        "\xe3\x80\x81\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\xb2\xe3\x82\x89\xe3\x81\x8c"
        "\xe3\x81\xaa\xe3\x81\xa8\xe3\x82\xab\xe3\x82\xbf\xe3\x82\xab\xe3\x83\x8a\xe3\x81\xa7"
        "\xe6\x9b\xb8\xe3\x81\x8b\xe3\x82\x8c\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x99"
        "\xe3\x80\x82",
        " 2026\xe5\xb9\xb4 12\xe6\x9c\x88 ",
        "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9\xe3\x81\xae\xe3\x83\xa9\xe3\x82\xa4\xe3\x82\xbb"
        "\xe3\x83\xb3\xe3\x82\xb9\xe6\x83\x85\xe5\xa0\xb1\xe3\x82\x92\xe7\xa2\xba\xe8\xaa\x8d"
        "\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82\n",
    });
    return text;
}

const std::string& Text(int kind) {
    return kind == 0 ? AsciiHeavyText() : CjkHeavyText();
}

const char* KindName(int kind) {
    return kind == 0 ? "ascii-heavy" : "cjk-heavy";
}

// One iconv conversion of a whole buffer into a preallocated one.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv_open");
        }
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    /// Converts `nIn` bytes at `pIn` into `pOut` (room for `nOut` bytes); bytes written.
    std::size_t Convert(const void* pIn, std::size_t nIn, void* pOut, std::size_t nOut) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(static_cast<const char*>(pIn));
        char* out = static_cast<char*>(pOut);
        std::size_t inLeft = nIn, outLeft = nOut;
        if (iconv(m_cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            throw std::runtime_error("iconv");
        }
        return nOut - outLeft;
    }

private:
    iconv_t m_cd;
};

void SetUtf8Throughput(benchmark::State& state, int kind) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(Text(kind).size()));
    state.SetLabel(KindName(kind));
}

void BM_QuarnUtf8ToWcs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string& utf8 = Text(kind);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::utf8_to_wcs(utf8));
    }
    SetUtf8Throughput(state, kind);
}

void BM_IconvUtf8ToWcs(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string& utf8 = Text(kind);
    Iconv cd("WCHAR_T", "UTF-8");
    std::wstring out(utf8.size() + 1, L'\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cd.Convert(utf8.data(), utf8.size(), out.data(), out.size() * sizeof(wchar_t)));
        benchmark::ClobberMemory();
    }
    SetUtf8Throughput(state, kind);
}

void BM_QuarnWcsToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::wstring wide = Quarn::utf8_to_wcs(Text(kind));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quarn::wcs_to_utf8(wide));
    }
    SetUtf8Throughput(state, kind);
}

void BM_IconvWcsToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::wstring wide = Quarn::utf8_to_wcs(Text(kind));
    Iconv cd("UTF-8", "WCHAR_T");
    std::string out(Text(kind).size() + 1, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cd.Convert(wide.data(), wide.size() * sizeof(wchar_t), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    SetUtf8Throughput(state, kind);
}

// A plain scalar encoder into a new string sized for the worst case, then cut to what it wrote:
// the floor that the vector paths must not fall below.
void BM_ScalarWcsToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::wstring wide = Quarn::utf8_to_wcs(Text(kind));
    for (auto _ : state) {
        std::string out(4 * wide.size(), '\0');
        char* p = out.data();
        for (const wchar_t w : wide) {
            const auto c = static_cast<std::uint32_t>(w);
            if (c < 0x80) {
                *p++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *p++ = static_cast<char>(0xC0 | (c >> 6));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *p++ = static_cast<char>(0xE0 | (c >> 12));
                *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                *p++ = static_cast<char>(0xF0 | (c >> 18));
                *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *p++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        benchmark::DoNotOptimize(out);
    }
    SetUtf8Throughput(state, kind);
}

// Each Quarn benchmark next to its iconv reference.
BENCHMARK(BM_QuarnUtf8ToWcs)->Arg(0)->Arg(1);
BENCHMARK(BM_IconvUtf8ToWcs)->Arg(0)->Arg(1);
BENCHMARK(BM_QuarnWcsToUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_IconvWcsToUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_ScalarWcsToUtf8)->Arg(0)->Arg(1);

// The console report, then each Quarn figure against iconv's figure of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) {
                aggregates.push_back(run);
                continue;
            }
            // The best of repeated runs: the least disturbed by a busy machine.
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            double& best = m_throughput[run.run_name.str()];
            if (it->second.value > best) {
                best = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(aggregates.empty() ? runs : aggregates);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s %12s %8s %8s\n", "conversion (1 MiB)", "Quarn MB/s", "iconv MB/s",
                    "ratio", "target");
        Row("utf8_to_wcs ascii-heavy", "Utf8ToWcs/0", 3.0);
        Row("utf8_to_wcs cjk-heavy", "Utf8ToWcs/1", 1.5);
        Row("wcs_to_utf8 ascii-heavy", "WcsToUtf8/0", 3.0);
        Row("wcs_to_utf8 cjk-heavy", "WcsToUtf8/1", 1.5);
    }

private:
    void Row(const char* title, const std::string& suffix, double target) {
        const auto quarn = m_throughput.find("BM_Quarn" + suffix);
        const auto iconv = m_throughput.find("BM_Iconv" + suffix);
        if (quarn == m_throughput.end() || iconv == m_throughput.end()) {
            return;
        }
        const double ratio = quarn->second / iconv->second;
        std::printf("%-28s %12.0f %12.0f %7.2fx %7.1fx %s\n", title, quarn->second / 1e6,
                    iconv->second / 1e6, ratio, target, ratio >= target ? "met" : "MISSED");
    }

    std::map<std::string, double> m_throughput;
};

}  // namespace

int main(int argc, char** argv) {
    // Unless told otherwise: repeated runs in random order, so that a busy machine disturbs Quarn
    // and iconv alike; the table compares the best run of each.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (argc == 1) {
        args.insert(args.end(), {repetitions.data(), interleave.data()});
    }
    int nArgs = static_cast<int>(args.size());
    benchmark::Initialize(&nArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
