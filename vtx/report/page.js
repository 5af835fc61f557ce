"use strict";
const data = JSON.parse(document.getElementById("vtx-data").textContent);
const KIND_NAMES = ["literal", "run", "copy"];

function decodeBase64(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// Colour stops over bits per byte: cheap bytes dark blue, 8 bits (stored
// as is) orange, more than 8 (the byte grew) red to white.
const STOPS = [[0, [12, 28, 90]], [1, [30, 100, 190]], [2, [40, 160, 120]], [4, [210, 205, 50]],
               [8, [235, 120, 40]], [12, [200, 20, 30]], [20, [255, 230, 230]]];
function costColour(bits) {
  if (bits <= STOPS[0][0]) return STOPS[0][1];
  for (let i = 1; i < STOPS.length; i++) {
    if (bits <= STOPS[i][0]) {
      const [b0, c0] = STOPS[i - 1], [b1, c1] = STOPS[i];
      const t = (bits - b0) / (b1 - b0);
      return [0, 1, 2].map(k => Math.round(c0[k] + t * (c1[k] - c0[k])));
    }
  }
  return STOPS[STOPS.length - 1][1];
}
const css = c => "rgb(" + c[0] + "," + c[1] + "," + c[2] + ")";
const fmt = (x, d) => x.toFixed(d);
function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = text;
  return e;
}
function table(head, rows) {
  const t = el("table");
  const tr = el("tr");
  head.forEach(h => tr.appendChild(el("th", {}, h)));
  t.appendChild(tr);
  rows.forEach(r => { const row = el("tr"); r.forEach(c => row.appendChild(el("td", {}, String(c)))); t.appendChild(row); });
  return t;
}

function drawLegend() {
  const c = document.getElementById("legend"), g = c.getContext("2d");
  const max = 16;
  for (let x = 0; x < c.width; x++) { g.fillStyle = css(costColour(x / c.width * max)); g.fillRect(x, 0, 1, 18); }
  g.fillStyle = "#000"; g.font = "11px sans-serif";
  [0, 1, 2, 4, 8, 12, 16].forEach(b => { const x = b / max * c.width; g.fillRect(Math.min(x, c.width - 1), 18, 1, 4); g.fillText(String(b), Math.min(x + 2, c.width - 14), 32); });
}

function drawSummary() {
  document.getElementById("title").textContent = "vtx report: " + data.archive;
  const total = data.sections.reduce((s, x) => s + x.size, 0);
  const o = data.overhead;
  const box = document.getElementById("summary");
  box.appendChild(el("p", {}, data.archive_bytes + " bytes hold " + data.sections.length + " section" +
    (data.sections.length > 1 ? "s" : "") + " of " + total + " bytes: " +
    (total ? fmt(8 * data.archive_bytes / total, 3) : "-") + " bits per byte over the whole archive."));
  box.appendChild(table(["shared part", "bytes"], [["frequency table", o.table], ["pad byte", o.pad],
    ["header word", o.header_word], ["directory", o.directory], ["total", o.total]]));
  const rows = table(["section", "label", "size", "stream bytes", "bits/byte", "ratio"],
    data.sections.map(s => [s.index, s.label, s.size, s.stream_bytes,
      s.size ? fmt(8 * s.stream_bytes / s.size, 3) : "-", s.size ? fmt(100 * (1 - s.stream_bytes / s.size), 2) + "%" : "-"]));
  rows.className = "labelled";
  box.appendChild(rows);
}

function drawCodes() {
  const box = document.getElementById("codes");
  box.appendChild(el("h2", {}, "Code lengths of the shared code"));
  const lengths = data.code_lengths;
  const present = lengths.filter(x => x > 0).length;
  box.appendChild(el("p", {class: "note"}, present + " of 321 symbols have a code; the table shows each code's length in bits (blank: no code). Rows: literal bytes 00-FF by high and low digit, the run symbol, then copies of 3 to 66 bytes."));
  const t = el("table", {class: "codes"});
  const cell = (row, sym, label) => {
    const td = el("td", {title: label + ": " + (lengths[sym] ? lengths[sym] + " bits" : "no code")}, lengths[sym] ? String(lengths[sym]) : "");
    if (lengths[sym]) td.style.background = css(costColour(lengths[sym]));
    if (lengths[sym] > 0 && lengths[sym] <= 3) td.style.color = "#fff";
    row.appendChild(td);
  };
  const head = el("tr"); head.appendChild(el("th", {}, ""));
  for (let lo = 0; lo < 16; lo++) head.appendChild(el("th", {}, lo.toString(16).toUpperCase()));
  t.appendChild(head);
  for (let hi = 0; hi < 16; hi++) {
    const row = el("tr"); row.appendChild(el("th", {}, hi.toString(16).toUpperCase() + "x"));
    for (let lo = 0; lo < 16; lo++) { const b = hi * 16 + lo; cell(row, b, "literal " + b.toString(16).toUpperCase().padStart(2, "0")); }
    t.appendChild(row);
  }
  const run = el("tr"); run.appendChild(el("th", {}, "run")); cell(run, 256, "run"); t.appendChild(run);
  for (let r = 0; r < 4; r++) {
    const row = el("tr"); row.appendChild(el("th", {}, "copy " + (3 + r * 16) + "+"));
    for (let k = 0; k < 16; k++) { const s = 257 + r * 16 + k; cell(row, s, "copy of " + (s - 254) + " bytes"); }
    t.appendChild(row);
  }
  box.appendChild(t);
}

function hex(n, w) { return n.toString(16).toUpperCase().padStart(w, "0"); }
function printable(b) { return b >= 32 && b < 127 ? String.fromCharCode(b) : "."; }

// One page of the hex and text dump, each byte on its cost colour.
function drawDumpPage(view, s, page) {
  const PER_PAGE = 256;
  const pre = view.querySelector(".dump");
  pre.textContent = "";
  const start = page * PER_PAGE, end = Math.min(s.shown, start + PER_PAGE);
  for (let row = start; row < end; row += 16) {
    pre.appendChild(document.createTextNode(hex(row, 4) + "  "));
    let text = "";
    for (let i = row; i < row + 16; i++) {
      if (i >= end) { pre.appendChild(document.createTextNode("   ")); continue; }
      const bits = s.cost[i] / 16, c = costColour(bits);
      const span = el("span", {class: "b", title: "offset " + i + " (0x" + hex(i, 4) + "): byte " + hex(s.bytes[i], 2) +
        ", " + fmt(bits, 2) + " bits, " + KIND_NAMES[s.kind[i] & 3] + (s.kind[i] & 4 ? " (starts here)" : "")}, hex(s.bytes[i], 2));
      span.style.background = css(c);
      span.style.color = bits < 3 || bits > 10 ? "#fff" : "#000";
      pre.appendChild(span);
      pre.appendChild(document.createTextNode(" "));
      text += printable(s.bytes[i]);
    }
    pre.appendChild(document.createTextNode(" " + text + "\n"));
  }
  const pages = Math.max(1, Math.ceil(s.shown / PER_PAGE));
  view.querySelector(".page").textContent = "bytes " + start + "-" + Math.max(start, end - 1) + ", page " + (page + 1) + " of " + pages +
    (s.whole ? "" : " (the first " + s.shown + " of " + s.size + " bytes: the section is sampled)");
  view.dataset.page = page;
}

function canvasOf(width, height, scale, paint) {
  const c = el("canvas", {class: "pixels", width: width, height: height});
  c.style.width = width * scale + "px"; c.style.height = height * scale + "px";
  const g = c.getContext("2d"), img = g.createImageData(width, height);
  for (let i = 0; i < width * height; i++) { const p = paint(i); img.data.set([p[0], p[1], p[2], 255], 4 * i); }
  g.putImageData(img, 0, 0);
  return c;
}

// A 768-byte section of 6-bit values is most likely the VGA palette.
function findPalette() {
  const p = data.sections.find(s => s.whole && s.size === 768 && s.bytes.every(b => b < 64));
  return p ? p : null;
}

function pictureShape(s) {
  if (data.width > 0) return s.size >= data.width ? {width: data.width, height: Math.ceil(s.size / data.width)} : null;
  if (s.size === 64000) return {width: 320, height: 200};
  if (s.size === 16000) return {width: 160, height: 100};
  return null;
}

// Only the bytes the page holds can be shown.
function jumpTo(view, s, offset) {
  if (offset < s.shown) drawDumpPage(view, s, Math.floor(offset / 256));
}

function addPictures(view, s) {
  const box = el("div", {class: "pictures"});
  const shape = s.whole ? pictureShape(s) : null;
  if (shape) {
    const scale = shape.width <= 160 ? 3 : shape.width <= 320 ? 2 : 1;
    const palette = findPalette();
    const colourOf = b => palette ? [0, 1, 2].map(k => Math.round(palette.bytes[3 * b + k] * 255 / 63)) : [b, b, b];
    const fig1 = el("figure"), fig2 = el("figure");
    const pic = canvasOf(shape.width, shape.height, scale, i => i < s.size ? colourOf(s.bytes[i]) : [0, 0, 0]);
    const heat = canvasOf(shape.width, shape.height, scale, i => i < s.size ? costColour(s.cost[i] / 16) : [255, 255, 255]);
    [pic, heat].forEach(c => c.addEventListener("click", e => {
      const r = c.getBoundingClientRect();
      const x = Math.floor((e.clientX - r.left) / scale), y = Math.floor((e.clientY - r.top) / scale);
      jumpTo(view, s, Math.min(s.size - 1, y * shape.width + x));
    }));
    fig1.appendChild(pic); fig1.appendChild(el("figcaption", {}, shape.width + " x " + shape.height + ", one byte per pixel" +
      (palette ? ", colours from section " + palette.index + " (a VGA palette)" : ", grey levels")));
    fig2.appendChild(heat); fig2.appendChild(el("figcaption", {}, "bits per pixel"));
    box.appendChild(fig1); box.appendChild(fig2);
  } else if (s.whole && s.size === 4000) {
    // 80 x 25 text screen: a character byte and an attribute byte per cell.
    const c = el("canvas", {class: "pixels", width: 640, height: 350});
    const g = c.getContext("2d");
    g.font = "13px monospace"; g.textBaseline = "top";
    for (let cell = 0; cell < 2000; cell++) {
      const x = (cell % 80) * 8, y = Math.floor(cell / 80) * 14;
      g.fillStyle = css(costColour((s.cost[2 * cell] + s.cost[2 * cell + 1]) / 32));
      g.fillRect(x, y, 8, 14);
      g.fillStyle = "#fff"; g.fillText(printable(s.bytes[2 * cell]), x, y);
    }
    const fig = el("figure"); fig.appendChild(c);
    fig.appendChild(el("figcaption", {}, "80 x 25 text screen: each cell on the mean bits of its character and attribute"));
    box.appendChild(fig);
  }
  if (!s.whole) {
    addSampledMap(view, box, s);
    return;
  }
  // Every section: its bytes in reading order, a cell per byte.
  const across = s.size > 8192 ? 256 : 128, scale = s.size > 8192 ? 2 : 4;
  const rows = Math.max(1, Math.ceil(s.size / across));
  const strip = canvasOf(across, rows, scale, i => i < s.size ? costColour(s.cost[i] / 16) : [240, 240, 240]);
  strip.addEventListener("click", e => {
    const r = strip.getBoundingClientRect();
    jumpTo(view, s, Math.min(s.size - 1, Math.floor((e.clientY - r.top) / scale) * across + Math.floor((e.clientX - r.left) / scale)));
  });
  const fig = el("figure"); fig.appendChild(strip);
  fig.appendChild(el("figcaption", {}, "all " + s.size + " bytes, " + across + " per row; click to see them in the dump"));
  box.appendChild(fig);
  view.appendChild(box);
}

// A section too large for the page: its map of mean costs, a cell per run of
// s.cell bytes; a click on the first cells shows their bytes in the dump.
function addSampledMap(view, box, s) {
  const across = 64, scale = 4, cells = s.map.length;
  const rows = Math.max(1, Math.ceil(cells / across));
  const map = canvasOf(across, rows, scale, i => i < cells ? costColour(s.map[i] / 8) : [240, 240, 240]);
  map.addEventListener("click", e => {
    const r = map.getBoundingClientRect();
    jumpTo(view, s, (Math.floor((e.clientY - r.top) / scale) * across + Math.floor((e.clientX - r.left) / scale)) * s.cell);
  });
  const fig = el("figure"); fig.appendChild(map);
  fig.appendChild(el("figcaption", {}, "all " + s.size + " bytes, each cell the mean of " + s.cell + " byte" +
    (s.cell > 1 ? "s" : "") + ", " + across + " cells per row"));
  box.appendChild(fig);
  view.appendChild(box);
  view.appendChild(el("p", {class: "note"}, "Sampled: the page holds sections whole up to " + data.whole_budget +
    " bytes in all, the smallest first; of this one it holds the cost map above and the first " + s.shown + " bytes."));
}

// Bytes, and from the tokens the cost of each byte in sixteenths of a bit
// and the kind of token that made it (bit 2: a token starts at this byte),
// for every section before any is drawn: a picture may take its colours
// from a later section. A token is two bytes: kind in the low two bits and
// its bits above them, then the bytes it made.
function unpack(s) {
  s.bytes = decodeBase64(s.bytes_base64);
  s.cost = new Uint16Array(s.shown);
  s.kind = new Uint8Array(s.shown);
  const tokens = decodeBase64(s.tokens_base64);
  let at = 0;
  for (let t = 0; t + 1 < tokens.length; t += 2) {
    const kind = tokens[t] & 3, bits = tokens[t] >> 2, length = tokens[t + 1];
    const cost = Math.round(bits / length * 16);
    for (let i = at; i < Math.min(at + length, s.shown); i++) {
      s.cost[i] = cost;
      s.kind[i] = kind | (i === at ? 4 : 0);
    }
    at += length;
  }
  if (!s.whole) s.map = decodeBase64(s.map_base64);
}

function drawSection(s) {
  const view = el("section", {class: "section-view", id: "section-" + s.index});
  view.appendChild(el("h2", {}, "Section " + s.index + (s.label ? ": " + s.label : "") + " - " + s.size + " bytes in " +
    s.stream_bytes + " (" + (s.size ? fmt(8 * s.stream_bytes / s.size, 3) : "-") + " bits per byte)"));
  const m = s.mix;
  const total = m.literals.bits + m.runs.bits + m.copies.bits;
  view.appendChild(table(["tokens", "count", "bytes made", "bits", "bits per byte"],
    [["literals", m.literals.count, m.literals.bytes, m.literals.bits, m.literals.bytes ? fmt(m.literals.bits / m.literals.bytes, 3) : "-"],
     ["runs", m.runs.count, m.runs.bytes, m.runs.bits, m.runs.bytes ? fmt(m.runs.bits / m.runs.bytes, 3) : "-"],
     ["copies", m.copies.count, m.copies.bytes, m.copies.bits, m.copies.bytes ? fmt(m.copies.bits / m.copies.bytes, 3) : "-"],
     ["all", m.literals.count + m.runs.count + m.copies.count, s.size, total, s.size ? fmt(total / s.size, 3) : "-"]]));
  view.appendChild(el("p", {class: "note"}, "The stream holds " + 8 * s.stream_bytes + " bits: " + total +
    " of tokens and " + (8 * s.stream_bytes - total) + " to fill its last byte."));
  if (s.index === 0 && data.merged_files.length > 0) {
    view.appendChild(table(["file", "offset", "size", "bits", "bits per byte"], data.merged_files.map(f =>
      [f.label, f.offset, f.size, fmt(f.bits, 1), f.size ? fmt(f.bits / f.size, 3) : "-"])));
  }
  if (s.size > 0) {
    addPictures(view, s);
    const pager = el("div", {class: "pager"});
    const prev = el("button", {type: "button"}, "previous"), next = el("button", {type: "button"}, "next");
    const pages = Math.ceil(s.shown / 256);
    prev.addEventListener("click", () => drawDumpPage(view, s, Math.max(0, Number(view.dataset.page) - 1)));
    next.addEventListener("click", () => drawDumpPage(view, s, Math.min(pages - 1, Number(view.dataset.page) + 1)));
    pager.appendChild(prev); pager.appendChild(next); pager.appendChild(el("span", {class: "page"}));
    view.appendChild(pager);
    view.appendChild(el("div", {class: "dump"}));
    drawDumpPage(view, s, 0);
  } else {
    view.appendChild(el("p", {class: "note"}, "An empty section: nothing to show."));
  }
  if (!s.whole) view.dataset.sampled = "yes";
  view.dataset.rendered = "yes";
  document.getElementById("sections").appendChild(view);
}

drawLegend();
drawSummary();
drawCodes();
data.sections.forEach(unpack);
data.sections.forEach(drawSection);
document.body.dataset.complete = "yes";
