#!/usr/bin/python3
"""Writes tiny stand-ins for the HTDemucs ONNX export into a folder.

They have the export's exact input and output names and shapes
(mix 1x2xL, spec 1x4xFxT -> spec_out 1xSx4xFxT, wave_out 1xSx2xL) and compute
something simple that still tells the sources and channels apart: source s
takes the share share(S, s, c) of channel c of the input (see `share`), 60 % of
it through the spectrogram output and 40 % through the waveform output. The
shares differ per source and run the other way on the right channel, and for
each channel they add up to 1, so the stems add up to the input while a source
or channel written to the wrong place changes a stem's level.

  passthrough4.onnx   4 sources
  passthrough6.onnx   6 sources
  dynamic.onnx        4 sources, source dimension of wave_out left symbolic
  three_outputs.onnx  an extra third output
  slow.onnx           4 sources behind a long chain of additions (for termination)
  wrong_names.onnx    4 sources, but the waveform input is called "waveform"
  not_a_model.onnx    text, not a model

Needs Debian's python3-onnx (run with /usr/bin/python3).
"""
import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

L, F, T = 343980, 2048, 336


SPEC_PART = 0.6  # of each source's share, through spec_out; the rest through wave_out


def share(sources, s, channel):
    """Source s's share of channel `channel`: (s + 1) / sum on the left,
    (S - s) / sum on the right. Mirrored by stemShare() in the C++ tests."""
    weight = s + 1 if channel == 0 else sources - s
    return weight / (sources * (sources + 1) / 2.0)


def build(path, sources, dynamic=False, extra_output=False, slow_steps=0, mix_name="mix"):
    mix = helper.make_tensor_value_info(mix_name, TensorProto.FLOAT, [1, 2, L])
    spec = helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 4, F, T])
    spec_out = helper.make_tensor_value_info("spec_out", TensorProto.FLOAT, [1, sources, 4, F, T])
    wave_dims = [1, "S" if dynamic else sources, 2, L]
    wave_out = helper.make_tensor_value_info("wave_out", TensorProto.FLOAT, wave_dims)

    # spec planes are left real, left imaginary, right real, right imaginary
    spec_gain = np.array([[SPEC_PART * share(sources, s, plane // 2) for plane in range(4)]
                          for s in range(sources)], dtype=np.float32).reshape(1, sources, 4, 1, 1)
    wave_gain = np.array([[(1.0 - SPEC_PART) * share(sources, s, c) for c in range(2)]
                          for s in range(sources)], dtype=np.float32).reshape(1, sources, 2, 1)
    inits = [
        numpy_helper.from_array(np.array([1], dtype=np.int64), "axis1"),
        numpy_helper.from_array(spec_gain, "spec_gain"),
        numpy_helper.from_array(wave_gain, "wave_gain"),
        numpy_helper.from_array(np.array(1e-7, dtype=np.float32), "tiny"),
    ]
    nodes = []
    source = "spec"
    for i in range(slow_steps):
        nodes.append(helper.make_node("Add", [source, "tiny"], [f"slow{i}"]))
        source = f"slow{i}"
    nodes += [
        helper.make_node("Unsqueeze", [source, "axis1"], ["spec5"]),
        helper.make_node("Mul", ["spec5", "spec_gain"], ["spec_out"]),
        helper.make_node("Unsqueeze", [mix_name, "axis1"], ["mix4"]),
        helper.make_node("Mul", ["mix4", "wave_gain"], ["wave_out"]),
    ]
    outputs = [spec_out, wave_out]
    if extra_output:
        nodes.append(helper.make_node("Identity", [mix_name], ["extra"]))
        outputs.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, [1, 2, L]))

    graph = helper.make_graph(nodes, "stems", [mix, spec], outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, str(path))


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    build(folder / "passthrough4.onnx", 4)
    build(folder / "passthrough6.onnx", 6)
    build(folder / "dynamic.onnx", 4, dynamic=True)
    build(folder / "three_outputs.onnx", 4, extra_output=True)
    build(folder / "slow.onnx", 4, slow_steps=4000)
    build(folder / "wrong_names.onnx", 4, mix_name="waveform")
    (folder / "not_a_model.onnx").write_text("This is not an ONNX model.\n")


if __name__ == "__main__":
    main()
