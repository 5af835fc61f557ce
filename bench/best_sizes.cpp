// Best mode against the default on the realistic files, each file its own
// archive: sizes per file, per kind of file and in total, and the CPU time of
// best mode (which includes its own default run). The files under 8 KiB are
// also packed together, as one archive of that many sections, since a program
// usually carries its small files that way and they then share one stored
// table. Prints Markdown tables.
//
// usage: best_sizes FILE...   (bench/best_sizes.sh passes the corpus)
#include "vortanix.h"
#include "vortanix_best.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Totals {
    int files = 0;
    long input = 0;
    long normal = 0;
    long best = 0;
    double cpu = 0;

    void add(long n, long a, long b, double c)
    {
        ++files;
        input += n;
        normal += a;
        best += b;
        cpu += c;
    }
};

// The kind of a corpus file, from the name make_corpus.py gives it.
std::string kind_of(const std::string& name)
{
    if (name.ends_with(".pal")) return "palettes";
    if (name.starts_with("pic_")) return "pictures";
    if (name.starts_with("font_")) return "fonts";
    if (name.starts_with("code_")) return "machine code";
    if (name.starts_with("text_")) return "text";
    return "music and samples";
}

std::string base_name(const std::string& path)
{
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

double saved(const Totals& t)
{
    return 100.0 * static_cast<double>(t.normal - t.best) / static_cast<double>(t.normal);
}

double per_64k(const Totals& t)
{
    return t.cpu * 65536.0 / static_cast<double>(t.input);
}

void print_row(const std::string& label, const Totals& t)
{
    std::printf("| %s | %d | %ld | %ld | %ld | %.2f %% | %.2f | %.2f |\n", label.c_str(), t.files, t.input, t.normal,
                t.best, saved(t), t.cpu, per_64k(t));
}

// Packs the files as the sections of one archive, both ways.
bool pack_together(const std::vector<std::vector<uint8_t>>& files, Totals& totals)
{
    std::vector<const uint8_t*> data;
    std::vector<int32_t> sizes;
    long input = 0;
    for (const auto& file : files) {
        data.push_back(file.data());
        sizes.push_back(static_cast<int32_t>(file.size()));
        input += static_cast<long>(file.size());
    }
    const int count = static_cast<int>(files.size());
    std::vector<uint8_t> normal, best;
    if (engine_compress(data.data(), sizes.data(), count, normal) < 0) return false;
    const std::clock_t start = std::clock();
    if (engine_compress_best(data.data(), sizes.data(), count, best) < 0) return false;
    const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    totals = Totals{count, input, static_cast<long>(normal.size()), static_cast<long>(best.size()), cpu};
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    engine_progress = nullptr;
    std::map<std::string, Totals> kinds;
    Totals all, small, small_together;
    std::vector<std::vector<uint8_t>> small_files;
    std::printf("| file | bytes | default | best | saved | best CPU s |\n|---|---|---|---|---|---|\n");
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint8_t* data = file.data();
        int32_t size = static_cast<int32_t>(file.size());
        std::vector<uint8_t> normal, best;
        if (!in || engine_compress(&data, &size, 1, normal) < 0) {
            std::fprintf(stderr, "best_sizes: cannot pack %s\n", argv[i]);
            return 1;
        }
        const std::clock_t start = std::clock();
        if (engine_compress_best(&data, &size, 1, best) < 0) {
            std::fprintf(stderr, "best_sizes: best mode failed on %s (engine error %d)\n", argv[i], engine_error);
            return 1;
        }
        const double cpu = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        const std::string name = base_name(argv[i]);
        std::printf("| %s | %d | %zu | %zu | %.2f %% | %.2f |\n", name.c_str(), size, normal.size(), best.size(),
                    100.0 * static_cast<double>(normal.size() - best.size()) / static_cast<double>(normal.size()),
                    cpu);
        const long a = static_cast<long>(normal.size()), b = static_cast<long>(best.size());
        kinds[kind_of(name)].add(size, a, b, cpu);
        all.add(size, a, b, cpu);
        if (size < 8192) {
            small.add(size, a, b, cpu);
            small_files.push_back(std::move(file));
        }
    }
    if (!small_files.empty() && !pack_together(small_files, small_together)) {
        std::fprintf(stderr, "best_sizes: cannot pack the files under 8 KiB together (engine error %d)\n", engine_error);
        return 1;
    }
    std::printf("\n| kind | files | bytes | default | best | saved | best CPU s | CPU s per 64 KiB |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const auto& [kind, totals] : kinds) print_row(kind, totals);
    print_row("files under 8 KiB", small);
    if (!small_files.empty()) print_row("files under 8 KiB, in one archive", small_together);
    print_row("**total**", all);
    return 0;
}
