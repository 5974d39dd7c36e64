// A labelled group of choices, each a title with a hint, one of them checked.

export function ChoiceGroup<T extends string | number>({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: { value: T; title: string; hint: string }[];
  value: T | undefined;
  onChange: (value: T) => void;
}) {
  return (
    <fieldset className="export-group">
      <legend className="field__label">{label}</legend>
      <div className="choices export-choices" role="radiogroup" aria-label={label}>
        {options.map((o) => (
          <button
            key={String(o.value)}
            type="button"
            role="radio"
            aria-checked={o.value === value}
            className={o.value === value ? "choice is-checked" : "choice"}
            onClick={() => onChange(o.value)}
          >
            <span>{o.title}</span>
            <span className="choice__hint">{o.hint}</span>
          </button>
        ))}
      </div>
    </fieldset>
  );
}
