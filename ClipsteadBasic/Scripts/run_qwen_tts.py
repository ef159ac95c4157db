#!/usr/bin/env python3
"""Speaks a text with the Qwen3-TTS voice model and writes it as a WAV file.

The voice tasks run this script with the python3 of the "ttsPythonPath" setting:

    run_qwen_tts.py --text TEXT --output FILE.wav [--ref-audio SAMPLE] [--ref-text SAMPLE_TRANSCRIPT]

Without a reference recording one of the model's built-in voices speaks; with one, the voice of that
recording, imitated more closely when its transcript is given too. The model runs on PyTorch, from the
package "qwen-tts" of the Python package index (on a GPU when PyTorch finds one); its weights come from the
Hugging Face hub on first use and are cached there.
"""

import os
import sys
import wave
from array import array

PROGRAM = "run_qwen_tts.py"
USAGE = f"usage: {PROGRAM} --text TEXT --output FILE [--ref-audio FILE] [--ref-text TEXT]"
OPTIONS = ("--text", "--output", "--ref-audio", "--ref-text")

SPEAKER_MODEL = "Qwen/Qwen3-TTS-12Hz-1.7B-CustomVoice"
CLONE_MODEL = "Qwen/Qwen3-TTS-12Hz-1.7B-Base"
SPEAKER = "Aiden"
# The model tells the language from the text.
LANGUAGE = "Auto"


def fail(message, status):
    print(f"{PROGRAM}: {message}", file=sys.stderr)
    sys.exit(status)


def parse(arguments):
    """Each option takes the argument after it whole, so a text may start with "-" or hold any character."""
    values = {}
    position = 0
    while position < len(arguments):
        option = arguments[position]
        if option not in OPTIONS or position + 1 == len(arguments):
            fail(USAGE, 2)
        values[option] = arguments[position + 1]
        position += 2
    if not values.get("--text") or not values.get("--output"):
        fail(USAGE, 2)
    return values


def load_model(repository):
    try:
        import torch
        from qwen_tts import Qwen3TTSModel
    except ImportError as error:
        fail(f"the Qwen3-TTS package is not installed for {sys.executable} ({error}); install it with: "
             f"{sys.executable} -m pip install qwen-tts", 3)
    if torch.cuda.is_available():
        return Qwen3TTSModel.from_pretrained(repository, device_map="cuda:0", dtype=torch.bfloat16)
    return Qwen3TTSModel.from_pretrained(repository, device_map="cpu", dtype=torch.float32)


def synthesise(text, reference_audio, reference_text):
    """The samples (floats from -1 to 1) and their rate."""
    if not reference_audio:
        model = load_model(SPEAKER_MODEL)
        waves, rate = model.generate_custom_voice(text=text, language=LANGUAGE, speaker=SPEAKER)
    elif reference_text:
        model = load_model(CLONE_MODEL)
        waves, rate = model.generate_voice_clone(text=text, language=LANGUAGE, ref_audio=reference_audio,
                                                 ref_text=reference_text)
    else:
        # Without the sample's transcript only the timbre of the voice is taken from it.
        model = load_model(CLONE_MODEL)
        waves, rate = model.generate_voice_clone(text=text, language=LANGUAGE, ref_audio=reference_audio,
                                                 x_vector_only_mode=True)
    return waves[0], rate


def write_wav(path, samples, rate):
    """16-bit mono PCM, written beside the target and moved into place, so no reader sees half a file."""
    pcm = array("h", (round(max(-1.0, min(1.0, float(sample))) * 32767) for sample in samples))
    if sys.byteorder == "big":
        pcm.byteswap()
    partial = f"{path}.{os.getpid()}.part"
    try:
        with open(partial, "wb") as stream, wave.open(stream, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(int(rate))
            out.writeframes(pcm.tobytes())
        os.replace(partial, path)
    except BaseException:
        if os.path.exists(partial):
            os.unlink(partial)
        raise


def main():
    values = parse(sys.argv[1:])
    samples, rate = synthesise(values["--text"], values.get("--ref-audio"), values.get("--ref-text"))
    if len(samples) == 0:
        fail("the model produced no audio", 1)
    write_wav(values["--output"], samples, rate)
    print(f"{PROGRAM}: wrote {values['--output']}")


if __name__ == "__main__":
    main()
