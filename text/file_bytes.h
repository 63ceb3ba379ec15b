// A file's bytes, held in memory that their text can take over: a decoder that gives no
// more UTF-16 units than it reads bytes writes the text over them, so a load needs no
// second buffer, nor its page faults. The bytes lie in the second half of a UTF-16 string
// that has a unit for each byte of room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

class FileBytes {
public:
    FileBytes() = default;
    // Room for `room` bytes, not yet read (nor cleared: a 100 MB file is not written
    // twice). file_bytes.cpp.
    explicit FileBytes(std::size_t room);
    // A copy of `bytes`, for a caller that has them elsewhere.
    static FileBytes of(std::string_view bytes) {
        FileBytes copy(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.room());
        copy.size_ = bytes.size();
        return copy;
    }

    char* room() { return reinterpret_cast<char*>(storage_.data()) + room_; }
    std::size_t room_size() const { return room_; }
    // How many bytes of the room hold the file.
    void set_size(std::size_t size) { size_ = std::min(size, room_); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(storage_.data()) + room_, size_}; }
    bool text_can_take_over() const { return room_ > 0; }

    // Twice the room, the bytes read so far kept.
    void grow() {
        FileBytes larger(room_ * 2 + 64);
        std::copy(view().begin(), view().end(), larger.room());
        larger.size_ = size_;
        *this = std::move(larger);
    }

    // The memory, for a decoder that writes the text over the bytes: the bytes start at
    // unit room_size() / 2 of it. Spent afterwards.
    std::u16string take_storage() && {
        room_ = size_ = 0;
        return std::move(storage_);
    }

    // Hands the memory `text` holds past its end back to the system where it can (the
    // room the bytes took beyond their text), keeping it valid: the text then costs no
    // more than a copy of it would, without a copy.
    static void give_back_spare_room(std::u16string& text);

private:
    std::u16string storage_;
    std::size_t room_ = 0;  // bytes of room
    std::size_t size_ = 0;
};

}  // namespace text
