// libFuzzer target of the DVD readers: the bytes as a VIDEO_TS.IFO and as a VTS IFO, as a NAV
// pack (buttons, timestamp rewrite, scrambling) and as a list of navigation commands run by a
// machine over a small disc.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/byte_order.h"
#include "video/dvd/navigator.h"

using namespace nuvra::video::dvd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)parse_vmg(bytes);
    (void)parse_vts(bytes);

    std::array<std::uint8_t, 2048> sector{};
    std::memcpy(sector.data(), data, std::min(size, sector.size()));
    (void)parse_nav_pack(sector);
    (void)parse_nav_buttons(sector);
    (void)pack_is_scrambled(sector);
    rewrite_timestamps(sector, size > 8 ? nuvra::bytes::be64(bytes, size - 8) : 0);

    // A title set of one chain whose pre-commands are the input, with four cells.
    auto disc = std::make_shared<DiscData>();
    disc->vmg.title_set_count = 1;
    disc->vmg.titles.push_back(TitleEntry{0, 1, 1, 1, 1});
    TitleSet set;
    TitleSetChain chain;
    chain.entry = true;
    chain.title = 1;
    chain.chain.cells.resize(4);
    chain.chain.cells[1].block_mode = 1;
    chain.chain.cells[2].block_mode = 3;
    chain.chain.program_map = {1, 3};
    for (std::size_t at = 0; at + 8 <= size && chain.chain.pre_commands.size() < 128; at += 8) {
        Command command;
        std::memcpy(command.data(), data + at, 8);
        chain.chain.pre_commands.push_back(command);
    }
    chain.chain.post_commands = chain.chain.pre_commands;
    chain.chain.next_chain = 1;
    set.chains.push_back(chain);
    set.chapters = {{{1, 1}, {1, 2}}};
    disc->title_sets.push_back(std::move(set));
    DvdVm vm(disc);
    unsigned budget = kTransferBudget;
    (void)dvd_jump_title(vm, 1, 1, budget);
    budget = kTransferBudget;
    (void)dvd_vm_step(vm, budget);
    return 0;
}
