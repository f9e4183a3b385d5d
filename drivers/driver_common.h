#pragma once
// What both sound drivers built with the program share: the rate a block plays at and the
// speaker of the Sound Blaster they stand in for.

#include "platform/pc/sound_driver_abi.h"

#include <cstdint>

namespace snd {

// A Sound Blaster plays at the rate its time constant sets: 1 000 000 / (256 - tc) Hz. A
// wave file's block also carries the exact rate it was recorded at; that is taken when it
// belongs to the block's time constant, so 22 050 Hz stays 22 050 Hz instead of the card's
// 22 222.
inline uint32_t RateOf(const SampleBlock& block)
{
    const uint32_t from_constant = 1000000u / (256u - (block.TimeConstant & 0xFF));
    if (block.Rate > 0 && block.Rate <= 1000000u
        && ((256u - 1000000u / block.Rate) & 0xFFFF) == block.TimeConstant)
        return block.Rate;
    return from_constant;
}

// DSP command D1h switches the speaker on, D3h off. With the speaker off a card still
// plays the data, as silence.
struct Speaker {
    bool On = false;
    void Command(uint16_t dsp)
    {
        if (dsp == DspSpeakerOn)
            On = true;
        else if (dsp == DspSpeakerOff)
            On = false;
    }
};

inline constexpr uint8_t Silence8 = 0x80;

} // namespace snd
