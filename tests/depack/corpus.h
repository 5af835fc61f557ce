// The test corpus that every unpacker is run over: archives with the
// sections they must unpack to, written once by make_corpus (which checks
// them against the engine's decoder) and read by the unpacker tests, the
// native 32-bit harness and the DOS runs. A manifest line per archive:
// "name section_count".
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct CorpusArchive {
    std::string name;
    Bytes archive;
    std::vector<Bytes> sections;
};

inline Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::vector<CorpusArchive> read_corpus(const std::string& dir)
{
    std::ifstream manifest(dir + "/manifest.txt");
    if (!manifest) throw std::runtime_error("no corpus in " + dir + " (run make_corpus)");
    std::vector<CorpusArchive> corpus;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        CorpusArchive entry;
        size_t count = 0;
        fields >> entry.name >> count;
        entry.archive = read_file(dir + "/" + entry.name + ".arc");
        for (size_t i = 0; i < count; ++i)
            entry.sections.push_back(read_file(dir + "/" + entry.name + "." + std::to_string(i)));
        corpus.push_back(std::move(entry));
    }
    return corpus;
}

#ifdef DEPACK_CORPUS_DIR
inline const std::vector<CorpusArchive>& corpus()
{
    static const std::vector<CorpusArchive> loaded = read_corpus(DEPACK_CORPUS_DIR);
    return loaded;
}

inline const CorpusArchive& corpus_entry(const std::string& name)
{
    for (const CorpusArchive& entry : corpus())
        if (entry.name == name) return entry;
    throw std::runtime_error("no corpus archive " + name);
}
#endif
