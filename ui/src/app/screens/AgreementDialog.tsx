// The licence agreement: accepted once before anything else, readable again from Settings.

import agreement from "./agreement.txt?raw";
import { Modal } from "../kit/Modal";
import { Button } from "../kit/controls";
import { update_settings } from "../stores/settings";
import { window_close } from "../window";

export const AGREEMENT_TEXT: string = agreement;

function AgreementText() {
  return (
    <pre className="agreement__text" tabIndex={0}>
      {AGREEMENT_TEXT}
    </pre>
  );
}

export function AgreementDialog() {
  return (
    <Modal
      title="Licence agreement"
      size="lg"
      dismissable={false}
      onClose={() => {}}
      footer={
        <>
          <Button variant="ghost" onClick={() => window_close().catch(() => {})}>
            Decline and close
          </Button>
          <Button variant="primary" onClick={() => update_settings({ eulaAccepted: 1 })}>
            Accept
          </Button>
        </>
      }
    >
      <p>Please read and accept this agreement to use the app.</p>
      <AgreementText />
    </Modal>
  );
}

export function AgreementReadOnly({ onClose }: { onClose: () => void }) {
  return (
    <Modal
      title="Licence agreement"
      size="lg"
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          Done
        </Button>
      }
    >
      <AgreementText />
    </Modal>
  );
}
