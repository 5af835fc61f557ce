// Writes the unpackers' test corpus: the hand-written golden archives and a
// seeded sweep of archives made by the engine -- random and adversarial
// sections of every size class up to 65535 bytes, multi-section archives with
// empty sections, the most sections an archive can hold, and archives longer
// than 64 KiB whose last stream starts near the 65535-byte limit. Each archive
// is decoded by the engine's checked decoder and compared with its sources
// before it is written, so the corpus holds only what the reference agrees with.
//
// usage: make_corpus DIR [SAMPLE_FILE...]   (the sample files make one archive)
#include "corpus.h"
#include "golden.h"
#include "pack.h"
#include "vortanix.h"
#include "vortanix_best.h"

#include <cstdio>
#include <filesystem>

namespace {

// A small fixed generator, so the corpus is the same on every host.
struct Rng {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

Bytes random_bytes(Rng& rng, size_t size, uint32_t alphabet)
{
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng.below(alphabet) * (256 / alphabet));
    return out;
}

// Runs of every length the run token can carry, and longer ones.
Bytes runs(Rng& rng, size_t size)
{
    Bytes out;
    while (out.size() < size) out.insert(out.end(), 1 + rng.below(40), static_cast<uint8_t>(rng.below(4)));
    out.resize(size);
    return out;
}

// Copies of earlier stretches from all over the section, so that source
// fields of every width occur, mixed with fresh bytes.
Bytes copies(Rng& rng, size_t size)
{
    Bytes out;
    while (out.size() < size) {
        if (out.size() < 8 || rng.below(4) == 0) {
            out.push_back(static_cast<uint8_t>(rng.next()));
            continue;
        }
        size_t length = 3 + rng.below(80);
        size_t from = rng.below(static_cast<uint32_t>(out.size()));
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
    out.resize(size);
    return out;
}

Bytes text(Rng& rng, size_t size)
{
    static const char* const words[] = {"mov ", "ax", ", ", "bx", "int 21h", "\r\n", "db ",
                                        "0", "label", ": ", "call ", "ret", "; ", "push ", "pop "};
    std::string out;
    while (out.size() < size) out += words[rng.below(15)];
    return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}


// The first 32-bit offset of the last stream from the directory.
uint32_t last_stream_offset(const Bytes& archive, size_t count)
{
    size_t table = 0;
    for (int entries = 0; entries < 321; ++table)
        entries += archive[table] >= 0xE0 ? (archive[table++] & 31) + 1 : 1;
    size_t directory = (table + 3) & ~size_t{1};
    size_t entry = directory + 4 * (count - 1);
    return static_cast<uint32_t>(archive[entry] << 8 | archive[entry + 1]);
}

class Writer {
public:
    explicit Writer(std::string dir) : dir_(std::move(dir)), manifest_(dir_ + "/manifest.txt") {}

    void add(const std::string& name, const Bytes& archive, const std::vector<Bytes>& sections)
    {
        for (size_t i = 0; i < sections.size(); ++i) {
            Bytes decoded;
            int32_t length = engine_decompress_checked(archive.data(), archive.size(),
                                                       static_cast<int32_t>(i), decoded);
            if (length < 0 || decoded != sections[i])
                throw std::runtime_error(name + ": the engine does not decode section " + std::to_string(i));
            write_file(dir_ + "/" + name + "." + std::to_string(i), sections[i]);
        }
        write_file(dir_ + "/" + name + ".arc", archive);
        manifest_ << name << ' ' << sections.size() << '\n';
    }

private:
    std::string dir_;
    std::ofstream manifest_;
};

void write_sweep(Writer& out)
{
    Rng rng{20240611};
    const size_t sizes[] = {1, 2, 3, 18, 19, 34, 35, 67, 131, 1000, 4099, 20000, 65535};
    for (size_t size : sizes) {
        std::vector<std::pair<const char*, Bytes>> kinds = {
            {"one", random_bytes(rng, size, 1)},      {"two", random_bytes(rng, size, 2)},
            {"noise", random_bytes(rng, size, 256)},  {"runs", runs(rng, size)},
            {"copies", copies(rng, size)},            {"text", text(rng, size)}};
        for (auto& [kind, section] : kinds) {
            if (size == 65535 && (kind == std::string("one") || kind == std::string("two"))) continue;
            out.add(kind + std::to_string(size), compress({section}), {section});
        }
    }

    // Skewed weights make codes as long as the table allows: Fibonacci counts
    // of distinct bytes, shuffled.
    Bytes deep;
    uint32_t fib[2] = {1, 1};
    for (uint8_t symbol = 0; symbol < 14; ++symbol) {
        deep.insert(deep.end(), fib[0], static_cast<uint8_t>(symbol * 17));
        uint32_t next = fib[0] + fib[1];
        fib[0] = fib[1];
        fib[1] = next;
    }
    for (size_t i = deep.size() - 1; i > 0; --i) std::swap(deep[i], deep[rng.below(static_cast<uint32_t>(i + 1))]);
    out.add("deep", compress({deep}), {deep});

    // A copy right where the source field widens (after p = 2^w + 2 bytes,
    // and one more), up to the 16-bit width: each section is 12 random bytes
    // and zeros up to p, then a copy of the random bytes.
    std::vector<Bytes> edges;
    for (uint32_t w = 4; w <= 15; ++w)
        for (uint32_t p : {(1u << w) + 2, (1u << w) + 3}) {
            Bytes section = random_bytes(rng, 12, 256);
            section.resize(p, 0);
            section.insert(section.end(), section.begin(), section.begin() + 12);
            edges.push_back(section);
        }
    out.add("widths", compress(edges), edges);

    // Every symbol of the code alphabet: all bytes, runs, copies of every length.
    Bytes all = random_bytes(rng, 4000, 256);
    for (int length = 3; length <= 66; ++length) {
        size_t from = rng.below(3000);
        all.insert(all.end(), all.begin() + static_cast<std::ptrdiff_t>(from),
                   all.begin() + static_cast<std::ptrdiff_t>(from) + length);
        all.insert(all.end(), 9, static_cast<uint8_t>(length));
    }
    out.add("allsymbols", compress({all}), {all});

    // Several sections, empty ones among them, sharing one code.
    std::vector<Bytes> mixed = {{}, text(rng, 3000), {}, runs(rng, 500), copies(rng, 7000),
                                random_bytes(rng, 1, 256), {}};
    out.add("multi", compress(mixed), mixed);

    // The largest directory: 256 sections.
    std::vector<Bytes> many;
    for (int i = 0; i < 256; ++i) many.push_back(copies(rng, rng.below(60)));
    out.add("many", compress(many), many);

    // Past 64 KiB: noise long enough that the last stream starts just short
    // of 65535 bytes after the directory, and ends well past 64 KiB.
    size_t noise = 64800;
    for (int tries = 0; tries < 12; ++tries) {
        Rng fixed{77};
        std::vector<Bytes> big = {random_bytes(fixed, noise, 256), text(fixed, 30000)};
        Bytes archive = compress(big);
        uint32_t offset = last_stream_offset(archive, 2);
        if (offset >= 65500) {
            out.add("big", archive, big);
            return;
        }
        noise += (65520 - offset) * 9 / 10 + 1;
    }
    throw std::runtime_error("could not place the last stream near 65535 bytes");
}

// Best mode stores weight tables that no scaling of counts gives (flattened
// stretches, weights on symbols that never occur), which every unpacker must
// rebuild into the writer's tree all the same.
Bytes best_compress(const std::vector<Bytes>& sections)
{
    const SectionPointers p = pointers_to(sections);
    // Fewer candidates than the default settings: the same kinds of tables,
    // in a fraction of the time (the corpus is made on every test run).
    BestSettings settings;
    settings.statistic_passes = 3;
    settings.table_trials = 3000;
    Bytes out;
    if (engine_compress_best(p.data.data(), p.sizes.data(), p.count(), out, settings) < 0)
        throw std::runtime_error("best mode failed, engine error " + std::to_string(engine_error));
    return out;
}

void write_best(Writer& out, const std::vector<Bytes>& samples)
{
    Rng rng{1999};
    for (size_t size : {300, 1000, 4099}) {
        Bytes section = text(rng, size);
        out.add("besttext" + std::to_string(size), best_compress({section}), {section});
    }
    Bytes palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i / 12 + rng.below(3));
    out.add("bestpalette", best_compress({palette}), {palette});
    std::vector<Bytes> mixed = {{}, text(rng, 2000), runs(rng, 700), copies(rng, 3000), random_bytes(rng, 5, 256)};
    out.add("bestmulti", best_compress(mixed), mixed);
    if (!samples.empty()) out.add("bestsamples", best_compress(samples), samples);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_corpus DIR [SAMPLE_FILE...]\n");
        return 2;
    }
    try {
        engine_progress = nullptr;
        std::filesystem::create_directories(argv[1]);
        Writer out(argv[1]);
        for (const GoldenArchive& golden : golden_archives()) {
            std::vector<Bytes> sections;
            for (const std::string& s : golden.sections) sections.emplace_back(s.begin(), s.end());
            out.add(golden.name, golden.bytes, sections);
        }
        write_sweep(out);
        std::vector<Bytes> samples;
        for (int i = 2; i < argc; ++i) samples.push_back(read_file(argv[i]));
        if (!samples.empty()) out.add("samples", compress(samples), samples);
        write_best(out, samples);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
