'use strict';
// The one tensor a static model needs from a safetensors file: an 8-byte little-endian header
// length, a JSON header naming each tensor's dtype, shape and byte range, then the data.
const fs = require('fs');

const { ModelUnavailableError } = require('../errors');

// float16 bits to a number.
function halfToFloat(bits) {
  const sign = bits & 0x8000 ? -1 : 1;
  const exponent = (bits >> 10) & 0x1f;
  const fraction = bits & 0x3ff;
  if (exponent === 0) return sign * 2 ** -14 * (fraction / 1024);
  if (exponent === 31) return fraction === 0 ? sign * Infinity : NaN;
  return sign * 2 ** (exponent - 15) * (1 + fraction / 1024);
}

/**
 * The matrix `name` of the safetensors file `file` (the first 2-D tensor when `name` is not
 * there) as { rows, columns, values: Float32Array rows x columns }; F32, F16 and BF16 are read.
 */
function readMatrix(file, name = 'embeddings') {
  const bytes = fs.readFileSync(file);
  if (bytes.length < 8) throw new ModelUnavailableError(`${file} is not a safetensors file`);
  const headLength = Number(bytes.readBigUInt64LE(0));
  if (headLength > bytes.length - 8) throw new ModelUnavailableError(`${file} is not a safetensors file`);
  let head;
  try {
    head = JSON.parse(bytes.toString('utf8', 8, 8 + headLength));
  } catch {
    throw new ModelUnavailableError(`${file} is not a safetensors file`);
  }
  const entry = head[name] ?? Object.entries(head).find(([key, value]) => key !== '__metadata__' && value.shape?.length === 2)?.[1];
  if (entry === undefined || entry.shape?.length !== 2) throw new ModelUnavailableError(`${file} holds no embedding matrix`);
  const [rows, columns] = entry.shape;
  const [begin, end] = entry.data_offsets;
  const data = bytes.subarray(8 + headLength + begin, 8 + headLength + end);
  const count = rows * columns;
  const values = new Float32Array(count);
  const width = { F32: 4, F16: 2, BF16: 2 }[entry.dtype];
  if (width === undefined) throw new ModelUnavailableError(`${file}: tensor type ${entry.dtype} is not read`);
  if (data.length !== count * width) throw new ModelUnavailableError(`${file} is cut short`);
  for (let i = 0; i < count; i++) {
    if (entry.dtype === 'F32') values[i] = data.readFloatLE(i * 4);
    else if (entry.dtype === 'F16') values[i] = halfToFloat(data.readUInt16LE(i * 2));
    else values[i] = new Float32Array(new Uint32Array([data.readUInt16LE(i * 2) << 16]).buffer)[0];
  }
  return { rows, columns, values };
}

module.exports = { readMatrix };
