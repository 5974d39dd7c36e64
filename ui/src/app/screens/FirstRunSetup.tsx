// Two questions on the first run: the language of the videos and the user's editing background.

import { useState } from "react";
import { Modal } from "../kit/Modal";
import { Button } from "../kit/controls";
import { EDITION } from "../edition";
import { CAPTION_LANGUAGE_CHOICES, EXPERIENCE_CHOICES, type Choice, type Experience } from "../first_run";
import { update_settings, type AppSettings } from "../stores/settings";

function ChoiceGroup<T>({
  question,
  choices,
  picked,
  onPick,
}: {
  question: string;
  choices: Choice<T>[];
  picked: number | null;
  onPick: (index: number) => void;
}) {
  return (
    <>
      <p className="choice-question" id="first-run-question">
        {question}
      </p>
      <div className="choices" role="radiogroup" aria-labelledby="first-run-question">
        {choices.map((choice, index) => (
          <button
            key={choice.label}
            type="button"
            role="radio"
            aria-checked={picked === index}
            className={picked === index ? "choice is-checked" : "choice"}
            onClick={() => onPick(index)}
          >
            <span>{choice.label}</span>
            {choice.hint ? <span className="choice__hint">{choice.hint}</span> : null}
          </button>
        ))}
      </div>
    </>
  );
}

export function FirstRunSetup() {
  const [page, setPage] = useState(0);
  const [language, setLanguage] = useState<number | null>(null);
  const [experience, setExperience] = useState<number | null>(null);
  const skip = () => update_settings({ setupDone: true });
  const finish = () => {
    const patch: Partial<AppSettings> = { setupDone: true };
    if (language !== null) patch.captionLanguage = CAPTION_LANGUAGE_CHOICES[language].value;
    if (experience !== null) {
      const picked: Experience = EXPERIENCE_CHOICES[experience].value;
      patch.mode = picked.mode;
      patch.keys = { preset: picked.preset, custom: {} };
      patch.keysNote = "seen";
    }
    update_settings(patch);
  };
  const answered = page === 0 ? language !== null : experience !== null;

  return (
    <Modal
      title={`Welcome to ${EDITION.name}`}
      onClose={skip}
      footer={
        <>
          <span className="modal__foot-lead">{page + 1} of 2</span>
          <Button variant="ghost" onClick={skip}>
            Skip
          </Button>
          {page > 0 ? <Button onClick={() => setPage(page - 1)}>Back</Button> : null}
          {page === 0 ? (
            <Button variant="primary" disabled={!answered} onClick={() => setPage(1)}>
              Next
            </Button>
          ) : (
            <Button variant="primary" disabled={!answered} onClick={finish}>
              Start editing
            </Button>
          )}
        </>
      }
    >
      {page === 0 ? (
        <ChoiceGroup
          key="language"
          question="What language do people speak in your videos?"
          choices={CAPTION_LANGUAGE_CHOICES}
          picked={language}
          onPick={setLanguage}
        />
      ) : (
        <ChoiceGroup
          key="experience"
          question="Have you used a video editor before?"
          choices={EXPERIENCE_CHOICES}
          picked={experience}
          onPick={setExperience}
        />
      )}
    </Modal>
  );
}
