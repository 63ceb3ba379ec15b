// A file's bytes. By default they are held in memory that their text can take over: a
// decoder that gives no more UTF-16 units than it reads bytes writes the text over them,
// so a load needs no second buffer, nor its page faults. The bytes then lie in the second
// half of a UTF-16 string that has a unit for each byte of room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class FileBytes {
public:
    enum class Room {
        for_text,    // the text can take the bytes' memory over (twice the bytes)
        bytes_only,  // a decoder that cannot write over its input: no more than the bytes
    };

    FileBytes() = default;
    // Room for `room` bytes, not yet read (nor cleared: a 100 MB file is not written
    // twice). file_bytes.cpp.
    explicit FileBytes(std::size_t room, Room kind = Room::for_text);
    // A copy of `bytes`, for a caller that has them elsewhere.
    static FileBytes of(std::string_view bytes) {
        FileBytes copy(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.room());
        copy.size_ = bytes.size();
        return copy;
    }

    char* room() { return reinterpret_cast<char*>(storage_.data()) + offset_; }
    std::size_t room_size() const { return room_; }
    // How many bytes of the room hold the file.
    void set_size(std::size_t size) { size_ = std::min(size, room_); }
    std::size_t size() const { return size_; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(storage_.data()) + offset_, size_};
    }
    bool text_can_take_over() const { return offset_ == room_ && room_ > 0; }

    // Twice the room, the bytes read so far kept.
    void grow() {
        FileBytes larger(room_ * 2 + 64, offset_ == room_ ? Room::for_text : Room::bytes_only);
        std::copy(view().begin(), view().end(), larger.room());
        larger.size_ = size_;
        *this = std::move(larger);
    }

    // The memory, for a decoder that writes the text over the bytes (text_can_take_over):
    // the bytes start at unit room_size() / 2 of it. Spent afterwards.
    std::u16string take_storage() && {
        room_ = size_ = offset_ = 0;
        return std::move(storage_);
    }

private:
    std::u16string storage_;
    std::size_t room_ = 0;    // bytes of room
    std::size_t offset_ = 0;  // where the bytes start, in bytes of storage_
    std::size_t size_ = 0;
};

}  // namespace platform
