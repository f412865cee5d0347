// The JavaScript side of the hint benchmarks: the same work done the way a
// script in a browser extension would do it, timed inside node so that
// start-up and compilation are not counted.
//
//   node anchor.js labels CHARS N     breadth-first labels: N labels over CHARS
//   node anchor.js filter CHARS N P   N hints, kept where the label starts with P
//
// Prints "<median ns per operation> <size of the result>", then the labels of
// the result, one to a line, for the C++ side to check against its own.
"use strict";

// Breadth-first: the shortest labels first, replacing the oldest label by its
// children until there are enough.
function bfsLabels(chars, n) {
  const queue = [""];
  let head = 0;
  while (queue.length - head < n) {
    const parent = queue[head++];
    for (const c of chars) queue.push(parent + c);
  }
  return queue.slice(head, head + n);
}

// The labels the benchmark's C++ side gives its hints (shortest first, as many
// short ones as can be spared), so that both sides filter the same list.
function shortestFirstLabels(chars, n) {
  const l = chars.length;
  const counts = [];
  for (let free = l, left = n; left > 0;) {
    const take = free >= left ? left : l * free < left ? 0 : Math.floor((l * free - left) / (l - 1));
    counts.push(take);
    free = (free - take) * l;
    left -= take;
    if (free === 0 && left > 0) break;
  }
  const out = [];
  let counter = [];
  counts.forEach((take, i) => {
    if (i === 0) {
      for (let k = 0; k < take; k++) out.push(chars[k]);
      counter = [take];
      return;
    }
    counter.push(0);
    for (let k = 0; k < take; k++) {
      out.push(counter.map((d) => chars[d]).join(""));
      for (let d = counter.length - 1; d >= 0; d--) {
        if (++counter[d] < l) break;
        counter[d] = 0;
      }
    }
  });
  return out;
}

// Median over rounds of the mean time of one call within a round.
function medianNanos(fn, rounds, perRound) {
  const samples = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < perRound; i++) fn();
    samples.push(Number(process.hrtime.bigint() - start) / perRound);
  }
  samples.sort((a, b) => a - b);
  return samples[samples.length >> 1];
}

function main(argv) {
  const [mode, chars, nText, prefix] = argv;
  const n = Number(nText);
  let result = [];
  let ns;
  if (mode === "labels") {
    for (let i = 0; i < 200; i++) result = bfsLabels(chars, n);  // warm the compiler
    ns = medianNanos(() => { result = bfsLabels(chars, n); }, 101, 50);
  } else if (mode === "filter") {
    const hints = shortestFirstLabels(chars, n).map((label, i) => ({
      label,
      element: { id: "e" + i, bounds: { x: (i % 200) * 9, y: Math.floor(i / 200) * 9, w: 8, h: 8 } },
      position: { x: (i % 200) * 9 + 4, y: Math.floor(i / 200) * 9 + 4 },
    }));
    const typed = prefix.toUpperCase();
    for (let i = 0; i < 200; i++) result = hints.filter((h) => h.label.startsWith(typed));
    ns = medianNanos(() => { result = hints.filter((h) => h.label.startsWith(typed)); }, 101, 20);
  } else {
    process.stderr.write("usage: anchor.js labels CHARS N | filter CHARS N PREFIX\n");
    process.exit(2);
  }
  const labels = result.map((r) => (typeof r === "string" ? r : r.label));
  process.stdout.write(`${ns} ${result.length}\n${labels.join("\n")}\n`);
}

main(process.argv.slice(2));
