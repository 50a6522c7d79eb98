// Times invoke round trips from a page whose clock is coarse: after 50 unmeasured calls, awaits
// `batches` batches of `size` sequential calls of `call` and resolves with each batch's mean per
// call ("means"), each call's time on the page clock ("calls") and the smallest step that clock
// showed ("step"), all in milliseconds.
async (call, batches, size) => {
  for (let i = 0; i < 50; i++) await call();
  const means = [], calls = [];
  let step = Infinity;
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    let last = start;
    for (let i = 0; i < size; i++) {
      await call();
      const now = performance.now();
      calls.push(now - last);
      if (now > last) step = Math.min(step, now - last);
      last = now;
    }
    means.push((last - start) / size);
  }
  return {means, calls, step};
}
