import { Modal } from "../kit/Modal";
import { Button } from "../kit/controls";
import { EDITION } from "../edition";
import { use_app_version } from "../version";
import maker from "../art/maker.svg";

export function AboutDialog({ onClose }: { onClose: () => void }) {
  const version = use_app_version("0.1.0");
  return (
    <Modal
      title={`About ${EDITION.name}`}
      size="sm"
      onClose={onClose}
      footer={<Button onClick={onClose}>Close</Button>}
    >
      <div className="about">
        <img src={EDITION.mark} alt="" width={64} height={64} />
        <div className="about__name">{EDITION.name}</div>
        <div>{EDITION.tagline}</div>
        <div>Version {version}</div>
        <div className="about__divider" />
        <img src={maker} alt="Tuvim Labs" width={32} height={32} />
        <div>Made by Tuvim Labs.</div>
        <div>Built for creators who record long and post short.</div>
      </div>
    </Modal>
  );
}
