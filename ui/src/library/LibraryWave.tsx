// A catalogue item's small waveform, its played part in the audio colour.

export function wave_bars(peaks: readonly number[], at: number | null) {
  return peaks.map((p, i) => {
    const height = Math.max(1.5, p * 18);
    return { x: 3 * i, y: (20 - height) / 2, height, played: at !== null && i / peaks.length <= at };
  });
}

export function LibraryWave({ peaks, at }: { peaks: readonly number[]; at: number | null }) {
  return (
    <svg className="lib-wave" aria-hidden="true" viewBox={`0 0 ${3 * peaks.length} 20`} preserveAspectRatio="none">
      {wave_bars(peaks, at).map((b) => (
        <rect key={b.x} x={b.x} y={b.y} width={2} height={b.height} rx={1} className={b.played ? "is-played" : undefined} />
      ))}
    </svg>
  );
}
