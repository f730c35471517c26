#pragma once
// Which samples of a looping capture clip go into the next voice packet. The capture writes round the
// clip and its position starts again at 0 after the last sample; the cursor counts across that wrap,
// so every sample is sent once and in order, however often the capture loops.
namespace propyard::voice {

struct CaptureCursor {
    int lastSample = 0; // the capture position up to which samples have been taken

    struct Take {
        int start = 0;   // first sample of the packet, in clip positions
        int count = 0;   // samples in the packet; 0: too few have gathered, nothing is taken
        int dropped = 0; // older samples skipped because more than the cap had gathered
    };

    // `position` is the capture's current position and `length` its clip's length, in samples. Nothing
    // is taken until `minSamples` have gathered; at most `maxSamples` are taken, the newest ones.
    Take Next(int position, int length, int minSamples, int maxSamples) {
        if (length <= 0 || position < 0 || position >= length) return {};
        int gathered = position - lastSample;
        if (gathered < 0) gathered += length; // the capture wrapped since the last packet
        if (gathered <= 0 || gathered < minSamples) return {};
        Take t;
        t.start = lastSample;
        t.count = gathered;
        if (maxSamples > 0 && gathered > maxSamples) {
            t.dropped = gathered - maxSamples;
            t.start = int((long long)(lastSample) + t.dropped) % length;
            t.count = maxSamples;
        }
        lastSample = position;
        return t;
    }
};

} // namespace propyard::voice
