// login.js: signs in without sending the password. The form's secret is
// the MD5 of the password (the server keeps the same digest); the script
// sends SHA-256 of "login:secret:nonce" instead, the nonce being the one
// this login page was issued. Browsers offer no MD5 and SHA-256 only on
// secure pages, so both are computed here. Without scripts the form posts
// the password itself ("plain").
"use strict";

function zmUtf8(text) { return new TextEncoder().encode(text); }

function zmHex(words, littleEndian) {
  let out = "";
  for (const w of words) {
    for (let i = 0; i < 4; i++) {
      const shift = littleEndian ? i * 8 : 24 - i * 8;
      out += ((w >>> shift) & 0xff).toString(16).padStart(2, "0");
    }
  }
  return out;
}

// Pads a message into 64-byte blocks with its bit length (little-endian
// for MD5, big-endian for SHA-256) and returns 32-bit words.
function zmBlocks(bytes, littleEndian) {
  const n = ((bytes.length + 8) >> 6) + 1;
  const buf = new Uint8Array(n * 64);
  buf.set(bytes);
  buf[bytes.length] = 0x80;
  const bits = bytes.length * 8;
  const view = new DataView(buf.buffer);
  if (littleEndian) {
    view.setUint32(n * 64 - 8, bits >>> 0, true);
    view.setUint32(n * 64 - 4, Math.floor(bits / 4294967296), true);
  } else {
    view.setUint32(n * 64 - 8, Math.floor(bits / 4294967296), false);
    view.setUint32(n * 64 - 4, bits >>> 0, false);
  }
  const words = new Array(n * 16);
  for (let i = 0; i < n * 16; i++) words[i] = view.getUint32(i * 4, littleEndian);
  return words;
}

function zmMd5(text) {
  const S = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
  const K = [];
  for (let i = 0; i < 64; i++) K[i] = Math.floor(Math.abs(Math.sin(i + 1)) * 4294967296) >>> 0;
  const x = zmBlocks(zmUtf8(text), true);
  let a0 = 0x67452301, b0 = 0xefcdab89, c0 = 0x98badcfe, d0 = 0x10325476;
  for (let blk = 0; blk < x.length; blk += 16) {
    let a = a0, b = b0, c = c0, d = d0;
    for (let i = 0; i < 64; i++) {
      let f, g;
      if (i < 16) { f = (b & c) | (~b & d); g = i; }
      else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
      else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
      else { f = c ^ (b | ~d); g = (7 * i) % 16; }
      const s = S[(i >> 4) * 4 + (i % 4)];
      const t = (a + f + K[i] + x[blk + g]) >>> 0;
      a = d; d = c; c = b;
      b = (b + ((t << s) | (t >>> (32 - s)))) >>> 0;
    }
    a0 = (a0 + a) >>> 0; b0 = (b0 + b) >>> 0; c0 = (c0 + c) >>> 0; d0 = (d0 + d) >>> 0;
  }
  return zmHex([a0, b0, c0, d0], true);
}

function zmSha256(text) {
  const K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2];
  const h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
  const rotr = (v, n) => (v >>> n) | (v << (32 - n));
  const x = zmBlocks(zmUtf8(text), false);
  const w = new Array(64);
  for (let blk = 0; blk < x.length; blk += 16) {
    for (let i = 0; i < 16; i++) w[i] = x[blk + i];
    for (let i = 16; i < 64; i++) {
      const s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >>> 3);
      const s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >>> 10);
      w[i] = (w[i - 16] + s0 + w[i - 7] + s1) >>> 0;
    }
    let [a, b, c, d, e, f, g, k] = h;
    for (let i = 0; i < 64; i++) {
      const t1 = (k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) >>> 0;
      const t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) >>> 0;
      k = g; g = f; f = e; e = (d + t1) >>> 0; d = c; c = b; b = a; a = (t1 + t2) >>> 0;
    }
    const v = [a, b, c, d, e, f, g, k];
    for (let i = 0; i < 8; i++) h[i] = (h[i] + v[i]) >>> 0;
  }
  return zmHex(h, false);
}

document.addEventListener("DOMContentLoaded", () => {
  const form = document.getElementById("login_form");
  if (!form) return;
  form.addEventListener("submit", () => {
    const login = form.elements["userid_or_email"].value.trim();
    const nonce = form.elements["login_nonce"].value;
    const secret = zmMd5(form.elements["password"].value);
    form.elements["response256"].value = zmSha256(login + ":" + secret + ":" + nonce);
    form.elements["auth_method"].value = "challenge256";
    form.elements["password"].value = "";
  });
});
